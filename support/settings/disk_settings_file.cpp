/*
 * Answers reads from a cached text and collects writes until a flush. A staged value stays
 * invisible to reads until settings::replace succeeds. A failed read ends in the caller's
 * fallback, a failed flush in PlatformError.
 */
#include "support/settings/disk_settings_file.h"

#include <utility>

#include "ports/errors.h"
#include "support/ini/ini_text.h"

DiskSettingsFile::DiskSettingsFile(std::string path, std::unique_ptr<settings::SettingsDisk> disk)
    : path_(std::move(path)), disk_(std::move(disk)) {}

std::string DiskSettingsFile::read(std::string_view section, std::string_view key,
                                   std::string_view fallback) {
    try {
        if (!text_) {
            const std::optional<settings::FileBytes> file = disk_->read(settings::MaxFileSize);
            // An unreadable file is remembered as an inner nullopt, so later reads don't try the
            // disk again.
            text_.emplace(file ? std::optional(settings::readableText(*file)) : std::nullopt);
        }
        if (!*text_) {
            return std::string(fallback);
        }
        const std::optional<std::string> value = ini::readUtf8(**text_, section, key);
        return value ? *value : std::string(fallback);
    } catch (...) {
        return std::string(fallback);
    }
}

void DiskSettingsFile::write(std::string_view section, std::string_view key, std::string_view value) {
    staged_.push_back({std::string(section), std::string(key), std::string(value)});
}

void DiskSettingsFile::flush() {
    // Emptied before the save is tried, so the next flush won't retry values that failed.
    std::vector<settings::Value> values = std::exchange(staged_, {});
    if (values.empty()) {
        return;
    }
    std::optional<std::string> written;
    try {
        written = settings::replace(*disk_, values);
    } catch (...) {
    }
    if (!written) {
        throw PlatformError("Unable to write to " + path_);
    }
    // Also brings in edits others made to the file since the first read.
    text_.emplace(std::move(written));
}
