#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "ports/scheduler.h"

// The UI thread's Windows message loop as the program's one loop. Calls for later are messages to a
// message-only window of ours, so they run wherever the thread's messages are dispatched: the
// program's own GetMessage loop, and just as well the modal loops of message boxes, menus and window
// moves (thread messages would be lost there).
//
// Made and destroyed on the UI thread; its calls run there.
//
// post() is thread-safe: any thread may call it for as long as this object exists (Core Audio calls
// back on threads of its own). after() may be called from any thread too; off the UI thread it is
// handed over by post(). A call that is still pending when this object is destroyed never runs and
// is freed then, also when the message loop has already ended.
//
// While nothing is pending there is no timer: after() sets one one-shot timer per call, and each is
// killed when it fires.
class Win32EventLoop : public Scheduler {
public:
    Win32EventLoop();
    ~Win32EventLoop() override;
    Win32EventLoop(const Win32EventLoop&) = delete;
    Win32EventLoop& operator=(const Win32EventLoop&) = delete;

    // Whether the window was made. When the system refused it, nothing posted ever runs.
    bool ready() const { return window_ != nullptr; }

    void post(std::function<void()> run) override;
    void after(std::chrono::milliseconds delay, std::function<void()> run) override;

    // Gets and dispatches the thread's messages until WM_QUIT (PostQuitMessage) and returns its
    // exit code; for a main that has no loop of its own.
    int run();

    // The calls of after() not run yet.
    std::size_t pendingTimers() const { return timers_.size(); }

    // The loop's calls must not throw: one that does ends the program (std::terminate) rather than
    // unwinding through the system's frames of the message dispatch.
    struct Dispatch;

private:
    friend struct Dispatch;

    void* window_ = nullptr;  // HWND, kept out of this header
    std::uint32_t thread_ = 0;
    // Held by post() while it posts, so that the destructor knows every message that made it in.
    std::mutex posting_;
    bool accepting_ = false;
    std::uintptr_t nextTimer_ = 1;
    std::map<std::uintptr_t, std::function<void()>> timers_;
};
