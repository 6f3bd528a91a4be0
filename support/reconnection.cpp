/*
 * Repeats the connection attempt, rescheduling after each failure, until one succeeds or the loss
 * is forgotten.
 */
#include "support/reconnection.h"

#include <utility>

Reconnection::Reconnection(Scheduler& scheduler, std::function<bool()> attempt, std::function<void()> back)
    : attempt_(std::move(attempt)),
      back_(std::move(back)),
      timer_(scheduler, Interval, [this] { retry(); }) {}

void Reconnection::lose() {
    lost_ = true;
    timer_.schedule();
}

void Reconnection::retry() {
    if (!lost_) {
        return;
    }
    if (!attempt_()) {
        timer_.schedule();
        return;
    }
    // Cleared before back_(), so that a lose() made inside it is not overwritten.
    lost_ = false;
    back_();
}
