#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/settings_storage.h"
#include "support/settings/settings_disk.h"
#include "support/settings/settings_writer.h"

// A settings file on a platform's disk, kept the way the Windows profile functions keep one.
// Reads come from one reading of the file, the first, so that the values of one load are of one
// version of it; writes wait for the flush, which puts them all in with one replace
// (settings::replace).
class DiskSettingsFile : public SettingsFile {
public:
    // path as the program names it, for the message of a failed save.
    DiskSettingsFile(std::string path, std::unique_ptr<settings::SettingsDisk> disk);

    std::string read(std::string_view section, std::string_view key, std::string_view fallback) override;
    void write(std::string_view section, std::string_view key, std::string_view value) override;
    void flush() override;

private:
    std::string path_;
    std::unique_ptr<settings::SettingsDisk> disk_;
    // The text values are read from, once read or written; nullopt inside when it cannot be read.
    std::optional<std::optional<std::string>> text_;
    std::vector<settings::Value> staged_;
};
