#pragma once

// The system's sound settings, stood in for in the test prefix while an object lives (Wine has
// neither of Windows' own): settings-stand-in.exe registered as the handler of the ms-settings:
// scheme, as Windows 10 and later have it; or sound-panel-stand-in.dll copied into the system's
// folder as mmsys.cpl, the classic sound control panel, for Wine's own control.exe to load. Either
// writes to a log in the test's folder (through the environment, which the program and what it
// starts inherit) when it is started, and the settings program stays open until let go.

#include <windows.h>

#include <filesystem>
#include <string>

#include "tests/windows/windows_temp_folder.h"

class SettingsStandIn {
public:
    enum class Way { Scheme, ControlPanel };

    SettingsStandIn(Way way, const std::filesystem::path& standIn, const std::filesystem::path& folder)
        : way_(way), log_(folder / L"settings.log") {
        go_ = CreateEventW(nullptr, TRUE, FALSE, L"volume-strip-settings-go");
        ResetEvent(go_);
        SetEnvironmentVariableW(L"VOLUME_STRIP_TEST_SETTINGS_LOG", log_.c_str());
        if (way == Way::Scheme) {
            const std::wstring command = L"\"" + standIn.wstring() + L"\" \"%1\"";
            ok_ = setText(SchemeKey, nullptr, L"URL:ms-settings") && setText(SchemeKey, L"URL Protocol", L"") &&
                  setText(std::wstring(SchemeKey) + L"\\shell\\open\\command", nullptr, command);
        } else {
            ok_ = CopyFileW(standIn.c_str(), panel().c_str(), FALSE) != 0;
        }
    }
    ~SettingsStandIn() {
        letGo();
        if (way_ == Way::Scheme) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, SchemeKey);
        } else {
            DeleteFileW(panel().c_str());
        }
        SetEnvironmentVariableW(L"VOLUME_STRIP_TEST_SETTINGS_LOG", nullptr);
        if (go_) {
            CloseHandle(go_);
        }
    }
    SettingsStandIn(const SettingsStandIn&) = delete;
    SettingsStandIn& operator=(const SettingsStandIn&) = delete;

    bool ok() const { return ok_; }
    // What the stand-ins wrote so far: a line for each start.
    std::string log() const { return readBytes(log_); }
    // The settings program may end now.
    void letGo() {
        if (go_) {
            SetEvent(go_);
        }
    }

    // HKEY_CLASSES_ROOT is the machine's classes under Wine.
    static constexpr const wchar_t* SchemeKey = L"Software\\Classes\\ms-settings";

private:
    static std::wstring panel() {
        wchar_t folder[MAX_PATH];
        GetSystemDirectoryW(folder, MAX_PATH);
        return std::wstring(folder) + L"\\mmsys.cpl";
    }
    static bool setText(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const bool done = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
        return done;
    }

    Way way_;
    std::filesystem::path log_;
    HANDLE go_ = nullptr;
    bool ok_ = false;
};
