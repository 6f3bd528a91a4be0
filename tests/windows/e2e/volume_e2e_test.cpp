// The real volume-strip.exe under Wine and the stand-in endpoint, as to mute and to an endpoint that
// comes after the program: a muted endpoint shows the bar in its paused state, a level command
// unmutes it, and an endpoint that comes later is taken without a restart.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/strip/strip_layout.h"
#include "tests/e2e/strip_points.h"
#include "tests/windows/e2e/desktop.h"
#include "tests/windows/e2e/strip_program.h"
#include "tests/windows/windows_temp_folder.h"

using namespace e2e;

namespace {

using strip_points::VolumeDown;
using strip_points::VolumeUp;


// The bar's state as the common controls keep it: PBST_PAUSED while the endpoint is muted.
LRESULT barState(const StripProgram& strip) {
    const HWND bar = strip.bar();
    return bar ? SendMessageW(bar, PBM_GETSTATE, 0, 0) : 0;
}

std::string testName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

class VolumeE2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(endpoint.run("reset")) << "endpoint-control.exe did not run"; }

    // Waits until the default device is at that level (on the strip's scale) and mute.
    bool endpointAt(int level, bool muted) {
        return eventually([&] {
            const auto now = endpoint.get();
            return now && aboutEqual(onScale(now->first), level) && now->second == muted;
        });
    }

    WindowsTempFolder folder{L"volume-strip-e2e"};
    Endpoint endpoint{"e2e-volume-" + testName()};
};

}  // namespace

// Muted from outside, the bar is paused at the level it had, and back when unmuted. A step either
// way unmutes and moves the level; at the top, where "Звук +" cannot move the bar, it unmutes all
// the same and leaves the level.
TEST_F(VolumeE2E, AMutedEndpointShowsTheBarPausedAndALevelCommandUnmutesIt) {
    ASSERT_TRUE(endpoint.run("level 0 0.305180"));  // 20000 of 65535
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    ASSERT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), 20000); })) << strip.barPosition();
    EXPECT_EQ(barState(strip), PBST_NORMAL);

    ASSERT_TRUE(endpoint.run("mute 0 1"));
    EXPECT_TRUE(eventually([&] { return barState(strip) == PBST_PAUSED; })) << "the bar is not shown muted";
    EXPECT_TRUE(aboutEqual(strip.barPosition(), 20000)) << "muting moved the bar";
    ASSERT_TRUE(endpoint.run("mute 0 0"));
    EXPECT_TRUE(eventually([&] { return barState(strip) == PBST_NORMAL; })) << "the bar stays muted";

    struct Case {
        const char* what;
        const char* level;  // the endpoint's, before
        Point click;
        int after;  // on the strip's scale
    };
    const Case cases[] = {
        {"\"Звук +\"", "0.305180", VolumeUp, 26553},
        {"\"Звук -\"", "0.305180", VolumeDown, 13447},
        {"\"Звук +\" at the top", "1", VolumeUp, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(endpoint.run(std::string("level 0 ") + c.level + " mute 0 1"));
        ASSERT_TRUE(eventually([&] { return barState(strip) == PBST_PAUSED; }));
        ASSERT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), onScale(std::atof(c.level))); }));

        clickAgain(c.click);
        EXPECT_TRUE(endpointAt(c.after, false))
            << "the endpoint is at " << onScale(endpoint.get().value_or(std::pair{-1.0, true}).first)
            << (endpoint.get().value_or(std::pair{-1.0, true}).second ? ", muted" : "");
        EXPECT_TRUE(eventually([&] { return barState(strip) == PBST_NORMAL; })) << "the bar stays muted";
        EXPECT_TRUE(aboutEqual(strip.barPosition(), c.after)) << strip.barPosition();
    }
    EXPECT_TRUE(strip.running());
}

// No endpoint at start: after the "no mixer" box the strip waits, and takes the endpoint that comes
// with its level, without a restart.
TEST_F(VolumeE2E, AnEndpointThatComesAfterTheStripIsTaken) {
    ASSERT_TRUE(endpoint.run("default none"));
    StripProgram strip(folder.path());
    std::vector<HWND> boxes;
    ASSERT_TRUE(eventually([&] { return !(boxes = windowsOf(strip.pid(), L"#32770")).empty(); })) << "no box";
    const HWND ok = FindWindowExW(boxes.front(), nullptr, L"Button", nullptr);
    ASSERT_NE(ok, nullptr);
    const Rect button = rectOf(ok);
    click(Point{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
    ASSERT_NE(strip.waitForStrip(), nullptr);
    EXPECT_EQ(strip.barPosition(), 0);

    ASSERT_TRUE(endpoint.run("level 1 0.75 mute 1 1 default 1"));
    EXPECT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), onScale(0.75)); }))
        << strip.barPosition();
    EXPECT_TRUE(eventually([&] { return barState(strip) == PBST_PAUSED; }));

    // Followed from here on: "Звук +" reaches it, and unmutes it.
    clickAgain(VolumeUp);
    EXPECT_TRUE(endpointAt(onScale(0.75) + 6553, false));
    EXPECT_TRUE(eventually([&] { return barState(strip) == PBST_NORMAL; }));
    EXPECT_TRUE(strip.running());
}
