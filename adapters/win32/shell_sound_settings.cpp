/*
 * Finds what opens the system's sound settings and starts it. The lookup tries the registered
 * scheme first, then the control panel's two files. Both the availability check and opening go
 * through the one kept answer, and opening hands it to a detached thread, so the caller learns
 * nothing of the outcome.
 */
#include "adapters/win32/shell_sound_settings.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <thread>

namespace {

// A scheme is registered as a class that says it is one.
bool schemeRegistered(const wchar_t* scheme) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, scheme, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const bool isScheme =
        RegQueryValueExW(key, L"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return isScheme;
}

std::wstring systemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH or
    // more means folder holds no path.
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<ShellSoundSettings::Start> ShellSoundSettings::what() {
    if (schemeRegistered(L"ms-settings")) {
        return Start{L"ms-settings:sound", L""};
    }
    const std::wstring folder = systemFolder();
    if (!folder.empty() && isFile(folder + L"\\control.exe") && isFile(folder + L"\\mmsys.cpl")) {
        return Start{folder + L"\\control.exe", L"mmsys.cpl"};
    }
    return std::nullopt;
}

const std::optional<ShellSoundSettings::Start>& ShellSoundSettings::start() {
    // A flag of its own, since an empty start_ is also an answer and would otherwise be looked up
    // again each time.
    if (!asked_) {
        start_ = what();
        asked_ = true;
    }
    return start_;
}

void ShellSoundSettings::open() {
    if (!start()) {
        return;
    }
    // Captured by value: the detached thread may outlive this object.
    std::thread([start = *start()] {
        // The shell wants an apartment of its own on a thread that calls it.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // This thread ends with the call: the shell must be done with it by then.
        info.fMask = SEE_MASK_NOASYNC;
        info.lpVerb = L"open";
        info.lpFile = start.file.c_str();
        info.lpParameters = start.arguments.empty() ? nullptr : start.arguments.c_str();
        info.nShow = SW_SHOWNORMAL;
        ShellExecuteExW(&info);
        // S_FALSE counts as success and needs its CoUninitialize too; a failed initialisation must
        // not be balanced.
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    }).detach();
}
