#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/posix/fd_watcher.h"

// Waits, through the program's loop, for an entry to appear in a folder: a sound server's socket,
// a sound card's control device. The kernel tells (inotify) when such an entry is made or moved
// in, or when its attributes change (udev gives a new device node its owner and permissions after
// making it); nothing is polled, and while nothing happens nothing runs. A folder on the way that
// does not exist yet is waited for in the nearest one that does, one step down at a time as each
// comes; a folder that goes away is waited for again from its parent.
//
// What was there at start() is not told: the owner has just looked at it. So the owner starts the
// watch first and looks afterwards, and nothing that comes in between is missed.
class EntryWatch {
public:
    struct Wanted {
        std::string folder;  // an absolute path
        std::string name;    // the entry's name, or the beginning of it with prefix
        bool prefix = false;
    };

    // appeared is called from the loop, once for everything the kernel told at a time, and as
    // the last thing: it may stop this watch.
    EntryWatch(FdWatcher& watcher, std::function<void()> appeared);
    ~EntryWatch();
    EntryWatch(const EntryWatch&) = delete;
    EntryWatch& operator=(const EntryWatch&) = delete;

    // Starts waiting for any of these. False, and nothing watched, when none of them can be: the
    // system gives no inotify, or no folder on the way to any of them may be read.
    bool start(std::vector<Wanted> wanted);
    void stop();
    bool active() const { return fd_ >= 0; }

private:
    struct Target {
        Wanted wanted;
        std::string watched;  // the folder watched for it: its own, or the nearest that exists
        int descriptor = -1;  // inotify's for that folder; -1 when it could not be watched
    };

    // Watches, for each target, the deepest folder on its way that exists now. True when a target
    // has reached its own folder by this and an entry it waits for is already there.
    bool arm();
    bool armOne(Target& target);
    void release(int descriptor);
    void onReady();

    FdWatcher& watcher_;
    std::function<void()> appeared_;
    int fd_ = -1;
    std::vector<Target> targets_;
};
