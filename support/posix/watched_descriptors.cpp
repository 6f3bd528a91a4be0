/*
 * Turns a poll set into watch and unwatch calls by comparing it with the entries registered last
 * time, so an unchanged descriptor keeps its registration.
 */
#include "support/posix/watched_descriptors.h"

#include <poll.h>

#include <algorithm>
#include <utility>

WatchedDescriptors::WatchedDescriptors(FdWatcher& watcher, Ready ready)
    : watcher_(watcher), ready_(std::move(ready)) {}

WatchedDescriptors::~WatchedDescriptors() {
    clear();
}

void WatchedDescriptors::sync(const pollfd* fds, std::size_t count) {
    std::vector<Entry> wanted;
    for (std::size_t i = 0; i < count; ++i) {
        if (fds[i].fd >= 0) {
            wanted.push_back(Entry{fds[i].fd, fds[i].events});
        }
    }
    // Unwatch first: a descriptor whose events changed is watched again afresh below.
    for (const Entry& entry : watched_) {
        if (std::find(wanted.begin(), wanted.end(), entry) == wanted.end()) {
            watcher_.unwatch(entry.fd);
        }
    }
    for (const Entry& entry : wanted) {
        if (std::find(watched_.begin(), watched_.end(), entry) == watched_.end()) {
            // The callback holds this, which must therefore outlive the watch; the destructor's
            // clear() ends whatever is still registered.
            watcher_.watch(entry.fd, entry.events,
                           [this, fd = entry.fd](short revents) { ready_(fd, revents); });
        }
    }
    // Replaced only after both loops, since each compares wanted with the old set.
    watched_ = std::move(wanted);
}

void WatchedDescriptors::clear() {
    for (const Entry& entry : watched_) {
        watcher_.unwatch(entry.fd);
    }
    watched_.clear();
}
