#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The file operations on one settings file that a platform gives the settings writer
// (settings_writer.h). The writer decides what is done and in which order; these only do it, each
// the way its platform must (links followed, access rights asked of the system, durable writes).
// Every operation reports a failure by its result and never throws.
namespace settings {

// The most of a settings file that is read, and the largest that is ever rewritten. The program's
// own file is some fifty bytes and a hand-edited one a few thousand; a file past this is something
// else in its place (a log that ran into it, a file copied over it). Rewriting it whole on every
// save would cost time in proportion to it, on a disk of any speed, at every close and logoff: so
// its first part is read for the values, and it is never written.
inline constexpr std::size_t MaxFileSize = std::size_t{1} << 20;

// A settings file as read: its bytes, or the first of them when it is larger than was asked for.
struct FileBytes {
    bool exists = false;    // false: there is no file (it reads as empty)
    bool whole = true;      // false: bytes holds only its beginning
    bool readOnly = false;  // the read-only mark its user set (see FileStatus::readOnly)
    std::string bytes;
};

// What is in the settings file's place, as the system answers.
struct FileStatus {
    enum class Kind {
        Missing,  // no file there yet (nor its folder, where the system does not tell them apart)
        File,     // a file of the disk's
        Other,    // a folder, a device or a pipe in its place; a missing folder; no answer
    };
    Kind kind = Kind::Other;
    // The user's mark that the file is not to be written: no write permission for anyone on POSIX,
    // the read-only attribute on Windows.
    bool readOnly = false;
    // Whether it is this user's file (it always is where files have no owners).
    bool ours = true;
    std::uint64_t size = 0;
};

// Whether a new file could be made beside the settings file.
enum class Made {
    Yes,
    NoRoom,  // the folder takes no new file from us (no write permission in it)
    No,      // any other failure
};

// One writer's turn at the file: while it is held, no other writer (of this program or another
// one, under any spelling of the path) has one. Let go of when destroyed; the temporary file, when
// one is still there then, is removed first.
class SettingsTurn {
public:
    virtual ~SettingsTurn() = default;

    // Removes what writers ended half-way left beside the file (their temporary files): nobody is
    // writing them now.
    virtual void removeLeftovers() = 0;
    // The file as it is now: at most limit bytes of it, and whether that was all. nullopt when it
    // cannot be read or is no file. Remembered for the temporary file (its permissions, owner or
    // attributes).
    virtual std::optional<FileBytes> read(std::size_t limit) = 0;
    // Opens the existing file for writing, as the system allows it or not (owner, access rights, a
    // read-only disk, a program that holds it).
    virtual bool openExisting() = 0;
    // Cuts the opened existing file to size, with bytes written from offset, makes it durable and
    // closes it.
    virtual bool rewriteExisting(std::size_t offset, std::string_view bytes, std::size_t size) = 0;
    virtual void closeExisting() = 0;
    // A new empty file beside the settings file, under a name that writers' sweeps know, open for
    // writing; with the permissions, owner or attributes of the file read, when there was one.
    virtual Made makeTemporary() = 0;
    virtual bool writeTemporary(std::string_view bytes) = 0;
    // Its bytes on the disk.
    virtual bool flushTemporary() = 0;
    // The temporary file takes the settings file's place in one step that leaves the old file or
    // the new one and nothing between, and is on the disk when this returns.
    virtual bool moveTemporaryIntoPlace() = 0;
    // Closes and removes the temporary file, where there is one.
    virtual void discardTemporary() = 0;
};

// The operations on the settings file at one path.
class SettingsDisk {
public:
    virtual ~SettingsDisk() = default;

    // The file as a reader finds it, without waiting for anyone: as SettingsTurn::read.
    virtual std::optional<FileBytes> read(std::size_t limit) = 0;
    // What is in the file's place (where a link points, on POSIX).
    virtual FileStatus status() = 0;
    // Whether the system lets us open the existing file for writing now, or only another program
    // holds it just now.
    virtual bool mayWrite() = 0;
    // This writer's turn, once no other writer has it; nullptr when none is to be had (a missing
    // folder, another writer that does not let go in time).
    virtual std::unique_ptr<SettingsTurn> takeTurn() = 0;
};

}  // namespace settings
