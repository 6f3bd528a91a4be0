#pragma once

#include <chrono>
#include <functional>

// The event loop's calls for later. There are no repeating timers: what must happen again
// schedules itself again.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs once from the event loop, after the event being handled now.
    virtual void post(std::function<void()> run) = 0;
    // Runs once from the event loop after a delay. Only for what no event can tell, such as when
    // to look again for a sound system that has gone.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> run) = 0;
};
