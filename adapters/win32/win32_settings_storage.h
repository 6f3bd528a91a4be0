#pragma once

#include <memory>
#include <string>

#include "ports/settings_storage.h"
#include "support/settings/disk_settings_file.h"

// A settings file on a Windows disk (win32_settings_disk.h), written as every platform writes one
// (support/settings).
class Win32SettingsFile : public DiskSettingsFile {
public:
    // path in UTF-8, as the program names it.
    explicit Win32SettingsFile(std::string path);
};

class Win32SettingsStorage : public SettingsStorage {
public:
    std::unique_ptr<SettingsFile> open(const std::string& path) override;
    // From GetModuleFileNameW, in UTF-8.
    std::string executablePath() override;
    FileAccess access(const std::string& path) override;
    // The user's roaming application data folder (%APPDATA%).
    std::string userConfigFolder() override;
    void makeFolder(const std::string& path) override;
};
