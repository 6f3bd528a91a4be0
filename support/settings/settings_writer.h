#pragma once

#include <optional>
#include <span>
#include <string>

#include "ports/settings_storage.h"
#include "support/settings/settings_disk.h"

// How a settings file is written and read, the same on every platform, over the file operations
// each gives (settings_disk.h); how its text changes is support/ini's.
namespace settings {

// One value of a save, names and value in UTF-8.
struct Value {
    std::string section;
    std::string key;
    std::string value;
};

// Puts every value into the file, in order, in one replace: the new text goes to a temporary
// file beside it, made durable and moved over the old file in one step, all in one writer's turn,
// after the leftovers of writers that were ended half-way are swept away. The disk then holds
// the old file or the new one, never a mix. Every byte other than the values' lines is kept. An
// existing file is only replaced when we may write to it; where the folder takes no new file, a
// file we may write is rewritten in place instead, from its first changed byte. Refused,
// leaving the file as it was: a file its user marked read-only (even to root, whom the system
// would let through), one larger than MaxFileSize, a value that would change the file's
// structure. The new text on success.
std::optional<std::string> replace(SettingsDisk& disk, std::span<const Value> values);

// Whether a save there would be taken, asked as replace asks it: a file with its user's read-only
// mark is theirs not to be written (another user's is closed to us); any other file is writable
// when the system lets us write it, but read-only when it is too large to be rewritten; a missing
// one is writable when a file can be made beside it. Asking changes nothing and leaves nothing
// behind (the file that proves a new one can be made is removed at once).
FileAccess accessOf(SettingsDisk& disk);

// The text a reader looks values up in: the whole file, or the whole lines of its beginning when
// it is too large to be read whole.
std::string readableText(const FileBytes& file);

}  // namespace settings
