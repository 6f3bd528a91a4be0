#pragma once

#include <memory>
#include <string>
#include <string_view>

// One opened settings (INI) file, alive for one load or one save. Text in and out is UTF-8; how it
// is stored on disk is the adapter's business.
class SettingsFile {
public:
    virtual ~SettingsFile() = default;
    // The value of section/key, or fallback when the file, the section or the key is missing or
    // the file cannot be read. Never throws.
    virtual std::string read(std::string_view section, std::string_view key, std::string_view fallback) = 0;
    // Stores the value at once. Throws PlatformError("Unable to write to <full path>") on failure.
    virtual void write(std::string_view section, std::string_view key, std::string_view value) = 0;
    // Makes everything written so far durable.
    virtual void flush() = 0;
};

class SettingsStorage {
public:
    virtual ~SettingsStorage() = default;
    virtual std::unique_ptr<SettingsFile> open(const std::string& path) = 0;
    // Full path of the running executable.
    virtual std::string executablePath() = 0;
};
