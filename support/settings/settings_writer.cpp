#include "support/settings/settings_writer.h"

#include <algorithm>
#include <utility>

#include "support/ini/file_encoding.h"
#include "support/ini/ini_text.h"

namespace settings {
namespace {

// The new text, the values set one after another as separate writes would set them; nullopt when
// one of them cannot be stored.
std::optional<std::string> withValues(std::string text, std::span<const Value> values) {
    for (const Value& v : values) {
        std::optional<std::string> next = ini::withUtf8Value(text, v.section, v.key, v.value);
        if (!next) {
            return std::nullopt;
        }
        text = std::move(*next);
    }
    return text;
}

// Not proof against a crash half-way as a move is, but the only way to keep the settings in a
// folder that takes no new file: the file itself, from the first byte that changes, cut to the
// new length.
bool rewriteInPlace(SettingsTurn& turn, std::string_view before, std::string_view after) {
    const auto same = static_cast<std::size_t>(
        std::mismatch(before.begin(), before.end(), after.begin(), after.end()).first - before.begin());
    return turn.rewriteExisting(same, after.substr(same), after.size());
}

}  // namespace

std::optional<std::string> replace(SettingsDisk& disk, std::span<const Value> values) {
    const std::unique_ptr<SettingsTurn> turn = disk.takeTurn();
    if (!turn) {
        return std::nullopt;
    }
    // Every writer holds its turn for as long as its temporary file exists, so one found now was
    // left by a writer that was ended half-way: nobody will ever move it into place.
    turn->removeLeftovers();

    const std::optional<FileBytes> old = turn->read(MaxFileSize);
    if (!old || !old->whole) {
        return std::nullopt;
    }
    std::optional<std::string> text = withValues(old->bytes, values);
    if (!text) {
        return std::nullopt;
    }
    // An existing file is only ever replaced when we may write to it: the mark its user set, then
    // the system's own answer. The file stays open meanwhile, for the rewrite in place.
    if (old->exists && (old->readOnly || !turn->openExisting())) {
        return std::nullopt;
    }
    switch (turn->makeTemporary()) {
        case Made::Yes: break;
        case Made::NoRoom:
            if (old->exists && rewriteInPlace(*turn, old->bytes, *text)) {
                return text;
            }
            return std::nullopt;
        case Made::No: return std::nullopt;
    }
    turn->closeExisting();
    if (!turn->writeTemporary(*text) || !turn->flushTemporary() || !turn->moveTemporaryIntoPlace()) {
        turn->discardTemporary();
        return std::nullopt;
    }
    return text;
}

FileAccess accessOf(SettingsDisk& disk) {
    const FileStatus status = disk.status();
    switch (status.kind) {
        case FileStatus::Kind::Missing: {
            // The proof that a file can be made there is making one, under the name and in the
            // turn a writer's temporary file has; should we be ended before it is removed, the
            // next save sweeps it away with any other leftover.
            const std::unique_ptr<SettingsTurn> turn = disk.takeTurn();
            if (!turn || turn->makeTemporary() != Made::Yes) {
                return FileAccess::Closed;
            }
            turn->discardTemporary();
            return FileAccess::Writable;
        }
        case FileStatus::Kind::File:
            if (status.readOnly) {
                return status.ours ? FileAccess::ReadOnly : FileAccess::Closed;
            }
            if (!disk.mayWrite()) {
                return FileAccess::Closed;
            }
            return status.size > MaxFileSize ? FileAccess::ReadOnly : FileAccess::Writable;
        case FileStatus::Kind::Other: break;
    }
    return FileAccess::Closed;
}

std::string readableText(const FileBytes& file) {
    return std::string(file.whole ? std::string_view(file.bytes) : ini::wholeLinesOf(file.bytes));
}

}  // namespace settings
