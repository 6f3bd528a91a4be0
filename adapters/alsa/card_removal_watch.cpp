/*
 * Turns inotify events for one folder into at most one callback per wake-up. start() opens the
 * descriptor and hands it to the FdWatcher, onReady() drains it, and stop() undoes both. A
 * negative fd_ means nothing is watched, which lets start() and stop() be called repeatedly.
 */
#include "adapters/alsa/card_removal_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

namespace {

constexpr std::string_view ControlDevice = "controlC";

}  // namespace

CardRemovalWatch::CardRemovalWatch(FdWatcher& watcher, std::function<void()> removed)
    : watcher_(watcher), removed_(std::move(removed)) {}

CardRemovalWatch::~CardRemovalWatch() {
    stop();
}

bool CardRemovalWatch::start(const std::string& folder) {
    if (fd_ >= 0) {
        return true;
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    // The folder itself going takes every card with it.
    if (::inotify_add_watch(fd_, folder.c_str(),
                            IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        stop();
        return false;
    }
    watcher_.watch(fd_, POLLIN, [this](short) { onReady(); });
    return true;
}

void CardRemovalWatch::stop() {
    if (fd_ >= 0) {
        // Unwatched before the close, since the system may give the same number to the next
        // descriptor opened.
        watcher_.unwatch(fd_);
        ::close(fd_);
        fd_ = -1;
    }
}

void CardRemovalWatch::onReady() {
    bool removed = false;
    bool folderGone = false;
    alignas(inotify_event) char buffer[4096];
    // The descriptor is non-blocking, so a read on the emptied queue returns -1 and ends the loop.
    for (ssize_t length; (length = ::read(fd_, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                folderGone = true;
            } else if (event->len > 0 && std::string_view(event->name).starts_with(ControlDevice)) {
                removed = true;
            }
            // Records vary in length: a 16-byte header with a len of 16 moves at on by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // A folder that has gone is watched again, once it is back, by whoever starts this again.
    if (folderGone) {
        stop();
    }
    if (removed || folderGone) {
        removed_();
    }
}
