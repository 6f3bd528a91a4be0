// A strip the window manager minimised: it still follows the volume, and the icon brings it back.
#include <gtest/gtest.h>

#include <thread>

#include "support/ini/cp1251.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

constexpr int Full = 65536;  // the sound server's 100%

Point operator+(Point a, Point b) {
    return Point{a.x + b.x, a.y + b.y};
}

bool viewableAt(Desktop& desk, Window w, Point at) {
    const Rect g = desk.geometry(w);
    return desk.viewable(w) && g.left == at.x && g.top == at.y;
}

}  // namespace

// Minimised at 20%, the volume set to 90% elsewhere, brought back: the bar shows 90%, and
// "Звук +" raises the volume from there, never lowers it to what the strip last saw plus a tenth.
TEST(Minimised, TheStripFollowsTheVolumeAndItsFirstCommandStartsFromTheLevelOfNow) {
    TempFolder dir;
    writeBytes(dir.path() / "volume-strip.ini", utf8ToCp1251("[Розміщення]\r\nTop=300\r\nLeft=300\r\n"));
    Desktop desk;
    setSinkVolume(Full / 5);
    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    const Rect at = desk.geometry(w);
    ASSERT_TRUE(
        eventually([&] { return barFilledAround(desk, at, 0.15) && !barFilledAround(desk, at, 0.3); }));

    desk.minimise(w);
    ASSERT_TRUE(eventually([&] { return !desk.viewable(w); })) << "not minimised";
    setSinkVolume(Full * 9 / 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the report has come by now
    desk.activate(w);
    ASSERT_TRUE(eventually([&] { return viewableAt(desk, w, {300, 300}); })) << "not restored";
    EXPECT_TRUE(eventually([&] { return barFilledAround(desk, at, 0.85); })) << "the bar shows an old level";

    desk.click(Point{300, 300} + strip_points::VolumeUp);
    EXPECT_TRUE(eventually([] { return sinkVolume() >= Full - 1; })) << sinkVolume();
    EXPECT_EQ(strip.terminate(), 0);
}

// The strip has no taskbar entry: the icon is the way back, and with no icon it never goes.
TEST(Minimised, TheIconBringsTheStripBack) {
    TempFolder dir;
    Desktop desk;
    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    std::optional<Window> icon;
    ASSERT_TRUE(eventually([&] { return (icon = desk.trayIconOf(strip.pid())).has_value(); })) << "no icon";

    desk.minimise(w);
    ASSERT_TRUE(eventually([&] { return !desk.viewable(w); })) << "not minimised";
    const Rect g = desk.geometry(*icon);
    desk.click(Point{(g.left + g.right) / 2, (g.top + g.bottom) / 2});
    EXPECT_TRUE(eventually([&] { return desk.viewable(w); })) << "the icon's click did not bring it back";

    // No notification area: nothing could bring it back, so it does not stay minimised.
    restartTray(false);
    ASSERT_TRUE(eventually([&] { return !desk.trayIconOf(strip.pid()).has_value(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    desk.minimise(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(eventually([&] { return desk.viewable(w); })) << "minimised with no way back";
    restartTray();
    EXPECT_EQ(strip.terminate(), 0);
}
