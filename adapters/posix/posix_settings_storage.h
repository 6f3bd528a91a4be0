#pragma once

#include "ports/settings_storage.h"
#include "support/settings/disk_settings_file.h"

#include <memory>
#include <string>

// A settings file on a POSIX disk (posix_settings_disk.h), written as every platform writes one
// (support/settings).
class PosixSettingsFile : public DiskSettingsFile {
public:
    explicit PosixSettingsFile(std::string path);
};

// Settings files on disk, and the user's configuration folder as the XDG base directory rules
// name it.
class PosixSettingsStorage : public SettingsStorage {
public:
    std::unique_ptr<SettingsFile> open(const std::string& path) override;
    std::string executablePath() override;
    FileAccess access(const std::string& path) override;
    std::string userConfigFolder() override;
    void makeFolder(const std::string& path) override;
};
