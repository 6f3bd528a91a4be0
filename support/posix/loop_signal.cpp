/*
 * Wakes the event loop through an eventfd, whose counter gathers raises until one read empties it.
 */
#include "support/posix/loop_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

LoopSignal::LoopSignal(FdWatcher& watcher, std::function<void()> raised)
    : watcher_(watcher), raised_(std::move(raised)) {}

LoopSignal::~LoopSignal() {
    close();
}

bool LoopSignal::open() {
    if (fd_ >= 0) {
        return true;
    }
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    watcher_.watch(fd_, POLLIN, [this](short) {
        // The count is cleared before the callback, so a raise made inside it wakes the loop
        // again; one already taken elsewhere calls nothing.
        if (take()) {
            raised_();
        }
    });
    return true;
}

void LoopSignal::close() {
    if (fd_ < 0) {
        return;
    }
    // Unwatched while still open, since a closed descriptor's number can be reused.
    watcher_.unwatch(fd_);
    ::close(fd_);
    fd_ = -1;
}

void LoopSignal::raise() {
    if (fd_ < 0) {
        return;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
}

bool LoopSignal::take() {
    if (fd_ < 0) {
        return false;
    }
    std::uint64_t count = 0;
    return ::read(fd_, &count, sizeof count) == sizeof count;
}
