#pragma once

// The platform's own file operations, with one fault put in at a step of a save that a test
// cannot bring about from outside at that very moment: everything else is the platform's.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "support/settings/settings_disk.h"
#include "tests/settings/settings_platform.h"

namespace settings_test {

enum class Fault {
    // The process is killed with the new file whole and on the disk, just before it is moved into
    // place.
    KillBeforeTheMove,
    // Writing the new file stops half-way and fails, as on a full disk.
    HalfWritten,
};

class FaultyTurn : public settings::SettingsTurn {
public:
    FaultyTurn(std::unique_ptr<settings::SettingsTurn> turn, Fault fault)
        : turn_(std::move(turn)), fault_(fault) {}

    void removeLeftovers() override { turn_->removeLeftovers(); }
    std::optional<settings::FileBytes> read(std::size_t limit) override { return turn_->read(limit); }
    bool openExisting() override { return turn_->openExisting(); }
    bool rewriteExisting(std::size_t offset, std::string_view bytes, std::size_t size) override {
        return turn_->rewriteExisting(offset, bytes, size);
    }
    void closeExisting() override { turn_->closeExisting(); }
    settings::Made makeTemporary() override { return turn_->makeTemporary(); }
    bool writeTemporary(std::string_view bytes) override {
        if (fault_ == Fault::HalfWritten) {
            turn_->writeTemporary(bytes.substr(0, bytes.size() / 2));
            return false;
        }
        return turn_->writeTemporary(bytes);
    }
    bool flushTemporary() override { return turn_->flushTemporary(); }
    bool moveTemporaryIntoPlace() override {
        if (fault_ == Fault::KillBeforeTheMove) {
            killThisProcess();
        }
        return turn_->moveTemporaryIntoPlace();
    }
    void discardTemporary() override { turn_->discardTemporary(); }

private:
    std::unique_ptr<settings::SettingsTurn> turn_;
    Fault fault_;
};

class FaultyDisk : public settings::SettingsDisk {
public:
    FaultyDisk(std::unique_ptr<settings::SettingsDisk> disk, Fault fault)
        : disk_(std::move(disk)), fault_(fault) {}

    std::optional<settings::FileBytes> read(std::size_t limit) override { return disk_->read(limit); }
    settings::FileStatus status() override { return disk_->status(); }
    bool mayWrite() override { return disk_->mayWrite(); }
    std::unique_ptr<settings::SettingsTurn> takeTurn() override {
        std::unique_ptr<settings::SettingsTurn> turn = disk_->takeTurn();
        return turn ? std::make_unique<FaultyTurn>(std::move(turn), fault_) : nullptr;
    }

private:
    std::unique_ptr<settings::SettingsDisk> disk_;
    Fault fault_;
};

}  // namespace settings_test
