#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

class StripOnDesktop : public ::testing::Test {
protected:
    TempFolder dir;
    Desktop desk;
};

}  // namespace

TEST_F(StripOnDesktop, AppearsAtTheOriginAboveOtherWindowsWithoutATaskbarEntry) {
    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    EXPECT_EQ(desk.geometry(w), Rect::fromSize(0, 0, 309, 22));
    const auto states = desk.netWmState(w);
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}) {
        EXPECT_NE(std::find(states.begin(), states.end(), state), states.end()) << state;
    }
    EXPECT_EQ(strip.terminate(), 0);
}

TEST_F(StripOnDesktop, KeyedPixelsShowWhatLiesBeneathAndLetClicksThrough) {
    const Window under = desk.backdrop(Rect::fromSize(0, 0, 400, 60), Rgb{200, 30, 30});
    StripProcess strip(dir.path());
    waitForStrip(desk, strip);
    // Above the bar the strip is background, keyed out; the handle and the bar are drawn.
    ASSERT_TRUE(eventually([&] { return desk.pixel(strip_points::Background) == (Rgb{200, 30, 30}); }));
    EXPECT_NE(desk.pixel(strip_points::Handle), (Rgb{200, 30, 30}));
    EXPECT_NE(desk.pixel(strip_points::Bar), (Rgb{200, 30, 30}));
    for (int x = 0; x < 309; ++x) {
        for (int y : {0, 10, 21}) {
            ASSERT_NE(desk.pixel({x, y}), (Rgb{0, 0, 255})) << "the key colour is drawn at " << x << "," << y;
        }
    }

    const int before = desk.pressesOn(under);
    desk.click(strip_points::Background);
    EXPECT_TRUE(eventually([&] { return desk.pressesOn(under) == before + 1; }));
    desk.click(strip_points::Handle);  // the handle takes its own clicks
    EXPECT_EQ(desk.pressesOn(under), before + 1);
    strip.terminate();
}

TEST_F(StripOnDesktop, VolumeUpRaisesTheRealVolumeByATenth) {
    setSinkVolume(20000);  // read at start as 20000 of 65535
    StripProcess strip(dir.path());
    const Rect at = desk.geometry(waitForStrip(desk, strip));
    // The level comes from the sound server just after the strip is up; the bar shows when.
    ASSERT_TRUE(eventually([&] { return barFilledAround(desk, at, 0.25) && !barFilledAround(desk, at, 0.4); }));
    desk.click(strip_points::VolumeUp);
    // 20000 + 6553 = 26553 of 65535, on PulseAudio's scale of 65536.
    EXPECT_TRUE(eventually([] { return sinkVolume() == 26553; })) << "volume is " << sinkVolume();
    // A quick double-click on "Звук -" is one step down, not two.
    desk.click(strip_points::VolumeDown);
    desk.click(strip_points::VolumeDown);
    EXPECT_TRUE(eventually([] { return sinkVolume() == 20000; })) << "volume is " << sinkVolume();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // past the double-click time
    desk.click(strip_points::VolumeDown);
    EXPECT_TRUE(eventually([] { return sinkVolume() == 13447; })) << "volume is " << sinkVolume();
    // A press on the picture released outside it is no click.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    desk.press(strip_points::VolumeUp);
    desk.release({strip_points::VolumeUp.x, 40});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sinkVolume(), 13447);
    strip.terminate();
}

TEST_F(StripOnDesktop, TheBarFollowsChangesMadeElsewhereAndSetsTheLevelWherePressed) {
    setSinkVolume(65536);
    StripProcess strip(dir.path());
    const Rect at = desk.geometry(waitForStrip(desk, strip));
    ASSERT_TRUE(eventually([&] { return barFilledAround(desk, at, 0.9); }));

    setSinkVolume(65536 / 4);
    EXPECT_TRUE(
        eventually([&] { return !barFilledAround(desk, at, 0.5) && barFilledAround(desk, at, 0.2); }));

    // A press at the bar's middle pixel: 65535 * 109 / 219, rounded, is 32618.
    desk.click(strip_points::onBar(109));
    EXPECT_TRUE(eventually([] { return std::abs(sinkVolume() - 32618) <= 1; })) << sinkVolume();
    EXPECT_TRUE(
        eventually([&] { return barFilledAround(desk, at, 0.45) && !barFilledAround(desk, at, 0.6); }));
    strip.terminate();
}

TEST_F(StripOnDesktop, NoMixerIsReportedAndTheStripStillComes) {
    // No sound server, and an ALSA configuration without a default mixer.
    const auto config = dir.path() / "no-mixer.conf";
    std::ofstream(config) << "# nothing here\n";
    StripProcess strip(dir.path(), {{"ALSA_CONFIG_PATH", config.string()},
                                    {"PULSE_SERVER", "unix:" + (dir.path() / "no-server").string()}});

    ASSERT_TRUE(eventually([&] { return desk.viewableWindowOf(strip.pid(), "Регулятор звуку QX").has_value(); }));
    EXPECT_FALSE(desk.viewableWindowOf(strip.pid(), StripTitle)) << "the strip shows only after the message";
    ASSERT_TRUE(answerBox(desk, strip.pid(), "Регулятор звуку QX"));

    const Rect at = desk.geometry(waitForStrip(desk, strip));
    for (double f : {0.05, 0.5, 0.95}) {
        EXPECT_FALSE(barFilledAround(desk, at, f)) << f;
    }
    desk.click(strip_points::VolumeUp);
    EXPECT_TRUE(strip.running());
    EXPECT_EQ(strip.terminate(), 0);
}
