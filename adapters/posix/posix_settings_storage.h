#pragma once

#include "ports/settings_storage.h"

#include <memory>
#include <string>
#include <string_view>

// A settings file kept the way the Windows profile functions keep one (the text itself, and its
// encoding, are support/ini's business). Every read goes to the file as it is now; every write is
// a locked read-modify-replace that leaves either the old file or the new one on disk. A file we
// may not write (or one with no write permission for anyone, even when we are root) is never
// replaced; one we may write in a folder we may not is rewritten in place.
class PosixSettingsFile : public SettingsFile {
public:
    explicit PosixSettingsFile(std::string path);

    std::string read(std::string_view section, std::string_view key, std::string_view fallback) override;
    void write(std::string_view section, std::string_view key, std::string_view value) override;
    // Every write is already on disk when write returns.
    void flush() override;

private:
    std::string path_;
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
