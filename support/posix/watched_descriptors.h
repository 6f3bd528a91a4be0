#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "support/posix/fd_watcher.h"

struct pollfd;

// The descriptors a sound library wants polled, kept watched through the program's loop: after
// every turn of the library, sync() watches what is new and unwatches what it no longer wants.
class WatchedDescriptors {
public:
    struct Entry {
        int fd = -1;
        short events = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    using Ready = std::function<void(int fd, short revents)>;

    WatchedDescriptors(FdWatcher& watcher, Ready ready);
    ~WatchedDescriptors();
    WatchedDescriptors(const WatchedDescriptors&) = delete;
    WatchedDescriptors& operator=(const WatchedDescriptors&) = delete;

    // Entries with a negative fd are holes the library leaves in its set, and are skipped.
    void sync(const pollfd* fds, std::size_t count);
    void clear();
    // As registered, in the library's order.
    const std::vector<Entry>& watched() const { return watched_; }

private:
    FdWatcher& watcher_;
    Ready ready_;
    std::vector<Entry> watched_;
};
