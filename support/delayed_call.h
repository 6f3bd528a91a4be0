#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "ports/scheduler.h"

// One call from the event loop after a delay, however often it is asked for while it is pending.
// A call still pending when its owner has gone does nothing.
class DelayedCall {
public:
    DelayedCall(Scheduler& scheduler, std::chrono::milliseconds delay, std::function<void()> run)
        : scheduler_(scheduler), delay_(delay), run_(std::move(run)) {}
    DelayedCall(const DelayedCall&) = delete;
    DelayedCall& operator=(const DelayedCall&) = delete;

    void schedule() {
        if (*pending_) {
            return;
        }
        *pending_ = true;
        scheduler_.after(delay_, [this, pending = std::weak_ptr<bool>(pending_)] {
            if (const auto alive = pending.lock()) {
                *alive = false;  // the call may ask for the next one
                run_();
            }
        });
    }

private:
    Scheduler& scheduler_;
    std::chrono::milliseconds delay_;
    std::function<void()> run_;
    std::shared_ptr<bool> pending_ = std::make_shared<bool>(false);
};
