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
    // the file cannot be read. All the reads of one object see one version of the file: as it was
    // at the first of them, or as the last flush left it. Never throws.
    virtual std::string read(std::string_view section, std::string_view key, std::string_view fallback) = 0;
    // Keeps the value for the next flush; nothing reaches the disk before it. Never throws.
    virtual void write(std::string_view section, std::string_view key, std::string_view value) = 0;
    // Puts every value written since the last flush into the file, in the order written, in one
    // replace: the file on disk holds all of them or none, even after a crash (short of a file
    // that has to be rewritten in place, in a folder that takes no new file). Throws
    // PlatformError("Unable to write to <full path>") on failure, and the file stays as it was.
    // The values are spent either way.
    virtual void flush() = 0;
};

// What this user may do with a settings file at one path, as the system answers it.
enum class FileAccess {
    Writable,  // the file is there and we may write it, or it is not and we may create it there
    ReadOnly,  // the file is there, ours, and marked read-only (no write permission for anyone; the
               // read-only attribute on Windows), or too large to be rewritten: it is never written
    Closed,    // neither: another user's file or folder, a read-only disk, a folder that is missing
};

class SettingsStorage {
public:
    virtual ~SettingsStorage() = default;
    virtual std::unique_ptr<SettingsFile> open(const std::string& path) = 0;
    // Full path of the running executable.
    virtual std::string executablePath() = 0;
    // Whether a settings file may be kept at path. Asking changes nothing and leaves nothing
    // behind: where the file is not there yet, the proof that one can be made there is making one,
    // which is removed at once; an existing file is never changed.
    virtual FileAccess access(const std::string& path) = 0;
    // The folder where this user's programs keep their settings ($XDG_CONFIG_HOME or ~/.config;
    // %APPDATA% on Windows), whether it exists yet or not; "" when the system names none.
    virtual std::string userConfigFolder() = 0;
    // Creates the folder and any missing folder above it, private to this user; nothing when it is
    // there. A failure is left to the write that follows, which reports it.
    virtual void makeFolder(const std::string& path) = 0;
};
