// The message loop as the program's scheduler, under Wine: posts from any thread run on the loop's
// thread in order, delayed calls run once and leave no timer, and what is still pending when the
// loop goes is freed without running.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <thread>
#include <vector>

#include "adapters/win32/win32_event_loop.h"
#include "tests/windows/windows_test_support.h"

namespace {

using namespace std::chrono_literals;
using windows_test::pumpUntil;

TEST(Win32EventLoop, PostsFromAnyThreadRunOnTheLoopThreadOnceAndInOrder) {
    Win32EventLoop loop;
    ASSERT_TRUE(loop.ready());
    const DWORD loopThread = GetCurrentThreadId();
    constexpr int Threads = 4;
    constexpr int Each = 500;
    std::vector<std::vector<int>> ran(Threads + 1);  // touched on the loop thread only
    int elsewhere = 0;

    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < Each; ++i) {
                loop.post([&, t, i] {
                    elsewhere += GetCurrentThreadId() != loopThread;
                    ran[t].push_back(i);
                });
            }
        });
    }
    // The loop's own thread posts at the same time, and runs the messages meanwhile.
    for (int i = 0; i < Each; ++i) {
        loop.post([&, i] { ran[Threads].push_back(i); });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(windows_test::flush(loop));

    EXPECT_EQ(elsewhere, 0);
    for (const auto& one : ran) {
        ASSERT_EQ(one.size(), static_cast<std::size_t>(Each));
        for (int i = 0; i < Each; ++i) {
            ASSERT_EQ(one[i], i) << "a thread's posts ran out of order";
        }
    }
}

TEST(Win32EventLoop, DelayedCallsRunOnceOnTheLoopThreadAndLeaveNoTimer) {
    Win32EventLoop loop;
    const DWORD loopThread = GetCurrentThreadId();
    int first = 0, second = 0, immediate = 0, fromThread = 0, chained = 0;
    bool allOnLoopThread = true;
    auto note = [&](int& count) {
        return [&] {
            ++count;
            allOnLoopThread = allOnLoopThread && GetCurrentThreadId() == loopThread;
        };
    };
    loop.after(40ms, note(first));
    loop.after(10ms, note(second));
    loop.after(0ms, note(immediate));
    // What must happen again schedules itself again from its own call.
    loop.after(5ms, [&] {
        note(chained)();
        loop.after(5ms, note(chained));
    });
    std::thread([&] { loop.after(5ms, note(fromThread)); }).join();

    ASSERT_TRUE(pumpUntil([&] { return first && second && immediate && fromThread && chained == 2; }));
    EXPECT_EQ(loop.pendingTimers(), 0u) << "a timer outlives its call";
    // Well past their time, none has run twice.
    pumpUntil([] { return false; }, nullptr, 100ms);
    EXPECT_EQ(first + second + immediate + fromThread, 4);
    EXPECT_EQ(chained, 2);
    EXPECT_TRUE(allOnLoopThread);
}

TEST(Win32EventLoop, CallsPendingWhenTheLoopGoesAreFreedWithoutRunning) {
    auto token = std::make_shared<int>(0);
    bool ran = false;
    {
        Win32EventLoop loop;
        for (int i = 0; i < 10; ++i) {
            loop.post([token, &ran] { ran = true; });
        }
        std::thread([&] { loop.post([token, &ran] { ran = true; }); }).join();
        loop.after(10ms, [token, &ran] { ran = true; });
        loop.after(1h, [token, &ran] { ran = true; });
        EXPECT_EQ(token.use_count(), 14);
    }
    EXPECT_EQ(token.use_count(), 1) << "a pending call was not freed";
    // Nothing of the old loop is left in the thread's queue to run later.
    Win32EventLoop next;
    ASSERT_TRUE(windows_test::flush(next));
    EXPECT_FALSE(ran);
}

}  // namespace
