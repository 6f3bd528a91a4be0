#pragma once

#include "ports/errors.h"
#include "ports/settings_storage.h"
#include "support/ini/ini_text.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Settings files kept in memory, read and edited by the same INI engine as the real ones, so a
// test sees the bytes the program would leave on disk.
class SimSettingsStorage : public SettingsStorage {
public:
    explicit SimSettingsStorage(std::string executablePath) : executablePath_(std::move(executablePath)) {}

    void setExecutablePath(std::string path) { executablePath_ = std::move(path); }
    std::string executablePath() override { return executablePath_; }
    std::unique_ptr<SettingsFile> open(const std::string& path) override;
    FileAccess access(const std::string& path) override {
        ++accessQuestions;
        const auto answer = accessAt.find(path);
        return answer == accessAt.end() ? FileAccess::Writable : answer->second;
    }
    std::string userConfigFolder() override { return configFolder; }
    void makeFolder(const std::string& path) override {
        madeFolders.push_back(path);
        missingFolders.erase(path);
    }

    // Files by full path, as stored: their bytes, Windows-1251 unless a test gives one in UTF-8 or
    // UTF-16 (support/ini reads and keeps either).
    std::map<std::string, std::string> files;
    // Paths whose writes fail, as on a full disk, though the system said they could be written.
    std::set<std::string> readOnly;
    // Flushes that went through: each put its file in place in one replace, however many values
    // it held.
    int replaces = 0;

    // What the system answers about a path; Writable when not listed. Writes follow the answer.
    std::map<std::string, FileAccess> accessAt;
    int accessQuestions = 0;
    // The user's configuration folder; "" for none.
    std::string configFolder = "/sim/home/.config";
    // Folders not there until made: a write to a file in one fails. A fresh account has no folder
    // of the program's yet.
    std::set<std::string> missingFolders{"/sim/home/.config/volume-strip"};
    std::vector<std::string> madeFolders;

    // Whether a write to path succeeds.
    bool writable(const std::string& path) const {
        const auto slash = path.find_last_of("/\\");
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
        const auto answer = accessAt.find(path);
        return !readOnly.contains(path) && !missingFolders.contains(folder) &&
               (answer == accessAt.end() || answer->second == FileAccess::Writable);
    }

private:
    std::string executablePath_;
};

// One opened file of a SimSettingsStorage, which must outlive it: reads of one version of the file
// (the first read's, or the last flush's), writes held until the flush puts them in at once.
class SimSettingsFile : public SettingsFile {
public:
    SimSettingsFile(SimSettingsStorage& storage, std::string path)
        : storage_(storage), path_(std::move(path)) {}

    std::string read(std::string_view section, std::string_view key, std::string_view fallback) override {
        if (!text_) {
            const auto file = storage_.files.find(path_);
            text_ = file == storage_.files.end() ? "" : file->second;
        }
        const std::optional<std::string> value = ini::readUtf8(*text_, section, key);
        return value ? *value : std::string(fallback);
    }

    void write(std::string_view section, std::string_view key, std::string_view value) override {
        staged_.push_back({std::string(section), std::string(key), std::string(value)});
    }

    void flush() override {
        const std::vector<Staged> staged = std::exchange(staged_, {});
        if (staged.empty()) {
            return;
        }
        const auto file = storage_.files.find(path_);
        std::optional<std::string> text = file == storage_.files.end() ? "" : file->second;
        for (const Staged& s : staged) {
            text = text ? ini::withUtf8Value(*text, s.section, s.key, s.value) : std::nullopt;
        }
        if (!text || !storage_.writable(path_)) {
            throw PlatformError("Unable to write to " + path_);
        }
        storage_.files[path_] = *text;
        ++storage_.replaces;
        text_ = std::move(text);
    }

private:
    struct Staged {
        std::string section;
        std::string key;
        std::string value;
    };
    SimSettingsStorage& storage_;
    std::string path_;
    std::optional<std::string> text_;
    std::vector<Staged> staged_;
};

inline std::unique_ptr<SettingsFile> SimSettingsStorage::open(const std::string& path) {
    return std::make_unique<SimSettingsFile>(*this, path);
}
