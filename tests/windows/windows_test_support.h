#pragma once

// What the Windows adapter tests share: running the thread's messages until something has happened,
// a scheduler that counts what is asked of it, and the user's colour scheme changed for a while.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "adapters/win32/win32_event_loop.h"
#include "ports/scheduler.h"

namespace windows_test {

// Long enough for a loaded machine; a test that waits this long has failed.
constexpr std::chrono::milliseconds Timeout{20000};

// Dispatches the thread's messages until done() holds (true) or the timeout passes (false). Wakes
// for messages, and for the handle when one is given.
inline bool pumpUntil(const std::function<bool()>& done, HANDLE wake = nullptr,
                      std::chrono::milliseconds timeout = Timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) {
            return true;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        MsgWaitForMultipleObjectsEx(wake ? 1 : 0, wake ? &wake : nullptr, static_cast<DWORD>(left.count()),
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

// Runs every call posted to the loop so far (and whatever those post before it).
inline bool flush(Scheduler& loop) {
    bool reached = false;
    loop.post([&reached] { reached = true; });
    return pumpUntil([&reached] { return reached; });
}

// Passes everything on to the loop, and counts: posts (from any thread), and the delays asked of
// after() and how many of those calls have run. The next `dropping` posts are dropped unrun
// instead, as Windows drops what is posted to a full queue (which Wine never does).
class CountingScheduler : public Scheduler {
public:
    explicit CountingScheduler(Scheduler& loop) : loop_(loop) {}

    void post(std::function<void()> run) override {
        ++posts;
        if (dropping > 0) {
            --dropping;
            return;
        }
        loop_.post(std::move(run));
    }
    void after(std::chrono::milliseconds delay, std::function<void()> run) override {
        delays.push_back(delay);
        loop_.after(delay, [this, run = std::move(run)] {
            ++delayedRun;
            run();
        });
    }

    std::atomic<int> posts{0};
    std::atomic<int> dropping{0};
    std::vector<std::chrono::milliseconds> delays;
    std::size_t delayedRun = 0;

private:
    Scheduler& loop_;
};

// Colours of the user's scheme while it lasts, given back afterwards. Under Wine they are the whole
// session's: programs started meanwhile take them too (those running keep what they had).
class SchemeColours {
public:
    SchemeColours(std::vector<int> elements, COLORREF colour) : elements_(std::move(elements)) {
        for (const int element : elements_) {
            saved_.push_back(GetSysColor(element));
        }
        const std::vector<COLORREF> colours(elements_.size(), colour);
        SetSysColors(static_cast<int>(elements_.size()), elements_.data(), colours.data());
    }
    ~SchemeColours() { SetSysColors(static_cast<int>(elements_.size()), elements_.data(), saved_.data()); }
    SchemeColours(const SchemeColours&) = delete;
    SchemeColours& operator=(const SchemeColours&) = delete;

private:
    std::vector<int> elements_;
    std::vector<COLORREF> saved_;
};

}  // namespace windows_test
