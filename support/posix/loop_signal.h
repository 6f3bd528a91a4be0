#pragma once

#include <functional>

#include "support/posix/fd_watcher.h"

// A wake-up the adapter sends itself through the program's loop (an eventfd): a call that has
// learnt something worth reporting raises it, and the loop then calls back once, however often
// it was raised, outside that call.
class LoopSignal {
public:
    LoopSignal(FdWatcher& watcher, std::function<void()> raised);
    ~LoopSignal();
    LoopSignal(const LoopSignal&) = delete;
    LoopSignal& operator=(const LoopSignal&) = delete;

    // Creates the descriptor and watches it. False when the system has none to give.
    bool open();
    void close();
    void raise();
    // Takes a pending raise without the callback; true when there was one.
    bool take();

private:
    FdWatcher& watcher_;
    std::function<void()> raised_;
    int fd_ = -1;
};
