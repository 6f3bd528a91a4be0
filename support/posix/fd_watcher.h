#pragma once

#include <functional>

// Lets a POSIX adapter hear about its file descriptors from the program's one event loop, so that
// no adapter needs a thread or a poll loop of its own.
class FdWatcher {
public:
    // revents as poll(2) reports them (POLLIN, POLLERR, POLLHUP, ...).
    using Ready = std::function<void(short revents)>;

    virtual ~FdWatcher() = default;
    // Calls ready from the event loop whenever fd has any of events pending (or an error).
    virtual void watch(int fd, short events, Ready ready) = 0;
    virtual void unwatch(int fd) = 0;
};
