/*
 * Drives a running strip through its notification-area icon and popup menu with real pointer and
 * key events, then judges by what the desktop shows. The fixture starts the process and finds the
 * strip's window and the icon before a test body runs. Its helpers build on one another: hiding
 * the strip is a menu choice, and a menu choice opens the menu, sends keys and waits for it to
 * close.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/e2e/desktop.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

class TrayOnDesktop : public ::testing::Test {
protected:
    TempFolder dir;
    Desktop desk;
    std::optional<StripProcess> strip;
    Window stripWindow = 0;
    Window icon = 0;

    void SetUp() override {
        strip.emplace(dir.path());
        std::optional<Window> w, i;
        // The lambda keeps the window that ended the wait, so no second lookup is needed. A failed
        // assertion here makes GoogleTest skip the test body, so the zero window ids are never
        // used.
        ASSERT_TRUE(
            eventually([&] { return (w = desk.viewableWindowOf(strip->pid(), StripTitle)).has_value(); }));
        ASSERT_TRUE(eventually([&] { return (i = desk.trayIconOf(strip->pid())).has_value(); }))
            << "no icon in the notification area";
        stripWindow = *w;
        icon = *i;
    }

    Point iconCentre() {
        // Asked afresh on each call, because the icon's window is replaced in the fixture when the
        // tray restarts.
        const Rect g = desk.geometry(icon);
        return {g.left + g.width() / 2, g.top + g.height() / 2};
    }

    std::optional<Window> openMenu(Point at, unsigned button = 3) {
        desk.click(at, button);
        std::optional<Window> menu;
        // The result of the wait can be dropped: if no menu came, the optional is still empty.
        eventually([&] { return (menu = desk.popupMenuOf(strip->pid())).has_value(); });
        return menu;
    }

    // The item so many presses of the key away: Down from the top, Up from the bottom (the menu
    // wraps round).
    void choose(Point at, const char* key, int presses = 1) {
        const auto menu = openMenu(at);
        ASSERT_TRUE(menu) << "no menu";
        for (int i = 0; i < presses; ++i) {
            desk.key(key);
        }
        desk.key("Return");
        // Without this wait the next click could land on the menu that is still open.
        ASSERT_TRUE(eventually([&] { return !desk.viewable(*menu); }));
    }

    void hideStrip() {
        // The strip must be visible here, since its menu is opened by a click on the bar.
        choose(strip_points::Bar, "Down", downsPastTheSoundItems());  // "Згорнути в іконку"
        ASSERT_TRUE(eventually([&] { return !desk.viewable(stripWindow); }));
    }
};

}  // namespace

TEST_F(TrayOnDesktop, TheIconShowsItsTooltipAfterARest) {
    desk.move(iconCentre());
    EXPECT_TRUE(eventually(
        [&] { return desk.viewableWindowOfType(strip->pid(), "_NET_WM_WINDOW_TYPE_TOOLTIP").has_value(); }));
    strip->terminate();
}

TEST_F(TrayOnDesktop, ALeftPressOnTheIconBringsTheHiddenStripBack) {
    hideStrip();
    desk.click(iconCentre());
    EXPECT_TRUE(eventually([&] { return desk.viewableWindowOf(strip->pid(), StripTitle).has_value(); }));
    // Window managers drop these states when a window is withdrawn, so they are checked again
    // after the return.
    const auto states = desk.netWmState(*desk.viewableWindowOf(strip->pid(), StripTitle));
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
    strip->terminate();
}

TEST_F(TrayOnDesktop, ARightClickOpensTheMenuAtThePointer) {
    // On the strip: the menu's top-left corner at the pointer.
    auto menu = openMenu(strip_points::Bar);
    ASSERT_TRUE(menu);
    EXPECT_EQ(desk.geometry(*menu).left, strip_points::Bar.x);
    EXPECT_EQ(desk.geometry(*menu).top, strip_points::Bar.y);
    // The glyphs are drawn beside the captions: the red disc of "Закрити регулятор" among them.
    const Rect items = desk.geometry(*menu);
    int red = 0;
    for (int y = items.top; y < items.bottom; ++y) {
        for (int x = items.left; x < items.left + 32; ++x) {
            const Rgb c = desk.pixel({x, y});
            red += c.r > 180 && c.g < 90 && c.b < 90;
        }
    }
    EXPECT_GT(red, 10) << "no glyphs in the menu";
    desk.key("Escape");
    ASSERT_TRUE(eventually([&] { return !desk.viewable(*menu); }));

    // On the icon, in the screen's corner below the work area: the menu opens right beside the
    // pointer, kept within the work area.
    const Point at = iconCentre();
    menu = openMenu(at);
    ASSERT_TRUE(menu);
    const Rect g = desk.geometry(*menu);
    // The gap between pointer and menu on each axis, 0 where the pointer is within the menu's
    // span. With a menu from 1100 to 1270 and the pointer at 1276, dx is max(0, -176, 6) = 6; with
    // dy 8 the sum is 100, within 256.
    const int dx = std::max({0, g.left - at.x, at.x - g.right});
    const int dy = std::max({0, g.top - at.y, at.y - g.bottom});
    EXPECT_LE(dx * dx + dy * dy, 16 * 16) << g.left << "," << g.top << " " << g.width() << "x" << g.height();
    desk.key("Escape");
    EXPECT_TRUE(eventually([&] { return !desk.viewable(*menu); }));
    strip->terminate();
}

TEST_F(TrayOnDesktop, ClosingFromTheIconMenuWhileHiddenSavesAndExits) {
    hideStrip();
    choose(iconCentre(), "Up");  // "Закрити регулятор"
    // The menu item ends the process, so nothing terminates it here, and the settings are read
    // only after the exit.
    EXPECT_TRUE(eventually([&] { return !strip->running(); }));
    EXPECT_NE(readBytes(dir.path() / "volume-strip.ini").find("Top=0"), std::string::npos);
}

TEST_F(TrayOnDesktop, ATrayThatRestartsGetsTheIconBackAndNeverStrandsTheStrip) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Even rounds lose the tray with the strip hidden, odd rounds with it showing.
        if (round % 2 == 0) {
            hideStrip();
        }
        restartTray(false);
        // With no notification area a hidden strip comes back on its own.
        ASSERT_TRUE(eventually([&] { return desk.viewable(stripWindow); }));
        restartTray();
        std::optional<Window> i;
        ASSERT_TRUE(eventually([&] { return (i = desk.trayIconOf(strip->pid())).has_value(); }));
        // The next hidden round and any click on the icon need the new window.
        icon = *i;
        ASSERT_TRUE(eventually([&] { return desk.workArea().bottom < 800; })) << "tray not docked";
    }
    EXPECT_EQ(strip->terminate(), 0);
}
