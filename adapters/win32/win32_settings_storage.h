#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ports/settings_storage.h"

// A settings file on Windows, kept the way the profile functions keep one (the text and its
// encoding are support/ini's business). Every read goes to the file as it is now. Every write is a
// read-modify-replace under the lock every writer of the file takes (SettingsFileLock), waited for
// a couple of seconds at most: the new text goes to a temporary file in the same folder, is flushed
// to the disk, and is moved over the old file in one step with write-through, so the disk holds
// either the old file or the new one. A read-only
// file (or one the system will not let us write) is never replaced; in a folder that takes no new
// file, a file we may write is rewritten in place.
class Win32SettingsFile : public SettingsFile {
public:
    explicit Win32SettingsFile(std::string path);

    std::string read(std::string_view section, std::string_view key, std::string_view fallback) override;
    void write(std::string_view section, std::string_view key, std::string_view value) override;
    // Every write is already on the disk when write returns.
    void flush() override;

private:
    std::string path_;  // UTF-8, as the program names it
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
