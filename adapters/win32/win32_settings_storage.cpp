#include "adapters/win32/win32_settings_storage.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "adapters/win32/program_path.h"
#include "adapters/win32/wide_text.h"
#include "adapters/win32/win32_settings_disk.h"
#include "ports/errors.h"
#include "support/settings/settings_writer.h"

Win32SettingsFile::Win32SettingsFile(std::string path)
    : DiskSettingsFile(path, std::make_unique<Win32SettingsDisk>(path)) {}

std::unique_ptr<SettingsFile> Win32SettingsStorage::open(const std::string& path) {
    return std::make_unique<Win32SettingsFile>(path);
}

std::string Win32SettingsStorage::executablePath() {
    const std::wstring path = programPath();
    if (path.empty()) {
        throw PlatformError("Unable to find the path of the running program");
    }
    return toUtf8(path);
}

FileAccess Win32SettingsStorage::access(const std::string& path) {
    Win32SettingsDisk disk(path);
    return settings::accessOf(disk);
}

std::string Win32SettingsStorage::userConfigFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT,
                         folder) != S_OK) {
        return {};
    }
    return toUtf8(folder);
}

// Each missing folder from the top down. A folder under the user's profile is the user's alone
// already: it takes the profile's access rights.
void Win32SettingsStorage::makeFolder(const std::string& path) {
    const std::wstring wide = toWide(path);
    for (std::size_t at = wide.find_first_of(L"\\/", 0); at != std::wstring::npos;
         at = wide.find_first_of(L"\\/", at + 1)) {
        if (at > 0 && wide[at - 1] != L':' && wide[at - 1] != L'\\' && wide[at - 1] != L'/') {
            CreateDirectoryW(wide.substr(0, at).c_str(), nullptr);
        }
    }
    CreateDirectoryW(wide.c_str(), nullptr);
}
