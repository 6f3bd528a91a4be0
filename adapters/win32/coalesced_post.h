#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "ports/scheduler.h"

// One call of a kind waiting in the loop's queue at most: a call of that kind posted while one
// waits posts nothing, for the one that waits reads everything afresh when it runs. Windows drops
// what is posted to a full queue (ten thousand messages), so a burst of callbacks that each posted
// their own could lose one that mattered. The kind is free again as soon as its call starts, before
// it reads anything, or once it has been dropped unrun (a full queue, the loop gone): the next call
// of the kind is then posted anew. Any thread may post.
class PendingKind {
public:
    // Runs the call from the scheduler's loop, unless one of this kind waits there already.
    void post(Scheduler& scheduler, std::function<void()> call);

private:
    std::shared_ptr<std::atomic<bool>> waiting_ = std::make_shared<std::atomic<bool>>(false);
};
