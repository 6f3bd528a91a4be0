#pragma once

#include <chrono>
#include <functional>

#include "ports/scheduler.h"
#include "support/delayed_call.h"

// While the sound system is away, looks for it again once a second. A system that has gone gives
// no descriptor to wait on, so this is the one timer a volume keeps, and only while it is lost.
class Reconnection {
public:
    // attempt tries to connect again and says whether it did, or, for a system that answers later,
    // whether a connection is under way (one that then fails is lost again through lose()); back is
    // then called, as the last thing, so that it may report (and the report may close the volume).
    Reconnection(Scheduler& scheduler, std::function<bool()> attempt, std::function<void()> back);

    // The system has gone: start looking for it.
    void lose();
    // The volume was closed: stop looking (a look already scheduled then finds nothing to do).
    void forget() { lost_ = false; }
    bool lost() const { return lost_; }

    static constexpr std::chrono::milliseconds Interval{1000};

private:
    void retry();

    std::function<bool()> attempt_;
    std::function<void()> back_;
    bool lost_ = false;
    DelayedCall timer_;
};
