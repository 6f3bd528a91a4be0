#pragma once

#include <functional>
#include <string>

#include "support/posix/fd_watcher.h"

// Tells, through the program's loop, when a card's control device (controlC0, ...) leaves the
// devices' folder: a card unplugged. The kernel tells (inotify); nothing is polled. Cards that
// come are an EntryWatch's to tell, which also waits for a folder that is not there yet.
class CardRemovalWatch {
public:
    // removed is called from the loop, once for everything the kernel told at a time, and as the
    // last thing.
    CardRemovalWatch(FdWatcher& watcher, std::function<void()> removed);
    ~CardRemovalWatch();
    CardRemovalWatch(const CardRemovalWatch&) = delete;
    CardRemovalWatch& operator=(const CardRemovalWatch&) = delete;

    // Watches the folder where it exists; false, and nothing watched, where it does not (no card
    // to lose). Watching already, it goes on.
    bool start(const std::string& folder);
    void stop();
    bool active() const { return fd_ >= 0; }

private:
    void onReady();

    FdWatcher& watcher_;
    std::function<void()> removed_;
    int fd_ = -1;
};
