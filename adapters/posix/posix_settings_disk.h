#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/settings/settings_disk.h"

// The settings writer's file operations on POSIX. A symbolic link is followed (and stays a link),
// a dangling one to the file it names. A writer's turn is an exclusive flock on the folder itself:
// the move replaces the file's inode, so a lock on the file would serialise nothing, and a lock on
// the folder leaves no lock file behind. Temporary files are ".<name>.tmp.<pid>.<n>" beside the
// file, made with O_EXCL so that a clash (or a planted link) fails rather than wins, with the old
// file's permission bits and, where we may, its owner. Durable means fsync: of the file, and of the
// folder after a rename. A FIFO in the file's place never hangs a read.
class PosixSettingsDisk : public settings::SettingsDisk {
public:
    explicit PosixSettingsDisk(std::string path);

    std::optional<settings::FileBytes> read(std::size_t limit) override;
    settings::FileStatus status() override;
    bool mayWrite() override;
    std::unique_ptr<settings::SettingsTurn> takeTurn() override;

private:
    std::string path_;
};
