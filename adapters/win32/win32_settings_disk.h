#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/settings/settings_disk.h"

// The settings writer's file operations on Windows, paths through the W functions. A writer's turn
// is SettingsFileLock, waited for a couple of seconds at most. Temporary files are
// "<file>.~<process>-<n>.tmp" beside the file, kept open by their writer until they are in place,
// with the old file's hidden, system, archive and not-indexed attributes; one is made durable with
// FlushFileBuffers and moved over the old file by MoveFileExW with write-through, tried a few
// times while another program reads the old one. A pipe or a device in the file's place is no
// settings file.
class Win32SettingsDisk : public settings::SettingsDisk {
public:
    // path in UTF-8, as the program names it.
    explicit Win32SettingsDisk(const std::string& path);

    std::optional<settings::FileBytes> read(std::size_t limit) override;
    settings::FileStatus status() override;
    bool mayWrite() override;
    std::unique_ptr<settings::SettingsTurn> takeTurn() override;

private:
    std::wstring path_;
};
