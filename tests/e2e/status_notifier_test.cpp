// The icon in a StatusNotifier host: a session bus of the test's own, the StatusNotifierWatcher
// and the GTK tray host from Debian, the real program, real X input.
#include "tests/e2e/status_notifier_area.h"

namespace {

// Half the strip's range, and a twentieth of it: a notch of the wheel. The sound server counts
// 65536 to 100%, and may read one more than the strip's count.
inline constexpr int Half = 32768;
inline constexpr int Notch = 65535 / 20;

}  // namespace

TEST_F(StatusNotifierArea, TheHostShowsTheIconWithItsTooltip) {
    desk.move(iconCentre());
    EXPECT_TRUE(eventually([&] {
        return desk.viewableWindowOfType(host->pid(), "_NET_WM_WINDOW_TYPE_TOOLTIP").has_value();
    })) << "the host shows no tooltip for the icon";
    EXPECT_EQ(strip->terminate(), 0);
}

TEST_F(StatusNotifierArea, ARightClickOpensTheProgramsMenuInTheHost) {
    const auto menu = openHostMenu();
    ASSERT_TRUE(menu) << "the host shows no menu";
    // The items' glyphs travel with them: the red disc of "Закрити регулятор" among them.
    const std::vector<Rgb> pixels = pixelsOf(desk, desk.geometry(*menu));
    const auto red = std::count_if(pixels.begin(), pixels.end(),
                                   [](const Rgb& c) { return c.r > 180 && c.g < 90 && c.b < 90; });
    EXPECT_GT(red, 10) << "no glyphs in the menu";
    desk.key("Escape");
    EXPECT_TRUE(eventually([&] { return !desk.viewable(*menu); }));
    EXPECT_EQ(strip->terminate(), 0);
}

TEST_F(StatusNotifierArea, HidingToTheIconWorksThereAndALeftClickBringsTheStripBack) {
    hideStrip();
    desk.click(iconCentre());
    ASSERT_TRUE(eventually([&] { return desk.viewable(stripWindow); })) << "the strip did not come back";
    const auto states = desk.netWmState(stripWindow);
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
    EXPECT_EQ(strip->terminate(), 0);
}

TEST_F(StatusNotifierArea, ClosingFromTheHostMenuWhileHiddenSavesAndExits) {
    hideStrip();
    chooseInHostMenu("Up");  // "Закрити регулятор"
    EXPECT_EQ(strip->wait(), 0);
    EXPECT_NE(readBytes(dir.path() / "volume-strip.ini").find("Top=0"), std::string::npos);
}

// The wheel over the icon in the host turns the strip's wheel: a notch up (button 4) raises the
// level by a twentieth of its range, a notch down (button 5) lowers it; and, as any pointer action
// there, it shows the hovered title.
TEST_F(StatusNotifierArea, AWheelTurnOverTheIconReachesTheStrip) {
    ASSERT_NO_FATAL_FAILURE(waitForLevel(Half));
    desk.click(iconCentre(), 4);
    EXPECT_TRUE(eventually([] { return std::abs(sinkVolume() - (Half + Notch)) <= 1; })) << sinkVolume();
    EXPECT_TRUE(eventually([&] { return desk.title(stripWindow) == HoveredTitle; }))
        << desk.title(stripWindow);
    desk.click(iconCentre(), 5);
    EXPECT_TRUE(eventually([] { return std::abs(sinkVolume() - Half) <= 1; })) << sinkVolume();
    EXPECT_EQ(strip->terminate(), 0);
}

// Hosts count a turn of the wheel their own ways (see the item's Scroll): each is read the way it
// was meant, a call at a time as the host makes it, and a sideways turn moves nothing.
TEST_F(StatusNotifierArea, EveryHostsCountOfTheWheelTurnsTheLevelTheWayItWasMeant) {
    ASSERT_NO_FATAL_FAILURE(waitForLevel(Half));
    const struct {
        const char* host;
        int delta;
        const char* orientation;
        int notches;  // the level's move, in twentieths of the range
    } scrolls[] = {
        {"KDE Plasma, a notch up", 120, "Vertical", 1},
        {"KDE Plasma, a notch down", -120, "Vertical", -1},
        {"KDE Plasma, half a notch up", 60, "Vertical", 0},
        {"KDE Plasma, the other half", 60, "Vertical", 1},
        {"MATE, a notch up", 1, "Vertical", 1},
        {"LXQt, two notches down", -240, "vertical", -2},
        {"GNOME Shell, a sideways turn", -1, "horizontal", 0},
        {"KDE Plasma, a sideways turn", 120, "Horizontal", 0},
        {"GNOME Shell, xfce4-panel, waybar: a notch up", -1, "vertical", 1},
        {"GNOME Shell, xfce4-panel, waybar: a notch down", 1, "vertical", -1},
    };
    int expected = Half;
    for (const auto& scroll : scrolls) {
        SCOPED_TRACE(scroll.host);
        const std::string reply = outputOf(
            "dbus-send --bus='" + bus->address() + "' --print-reply --dest=org.kde.StatusNotifierItem-" +
            std::to_string(strip->pid()) + "-0 /StatusNotifierItem org.kde.StatusNotifierItem.Scroll int32:" +
            std::to_string(scroll.delta) + " string:" + scroll.orientation);
        ASSERT_NE(reply, "") << "the call failed";
        // A call that moves nothing is shown by the next one that does: it steps from there.
        if (scroll.notches != 0) {
            expected += scroll.notches * Notch;
            ASSERT_TRUE(eventually([&] { return std::abs(sinkVolume() - expected) <= 1; })) << sinkVolume();
        }
    }
    EXPECT_EQ(strip->terminate(), 0);
}

TEST_F(StatusNotifierArea, AHostThatRestartsGetsTheIconBackAndNeverStrandsTheStrip) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        if (round % 2 == 0) {
            hideStrip();
        }
        host.reset();
        // With no notification area a hidden strip comes back on its own.
        ASSERT_TRUE(eventually([&] { return desk.viewable(stripWindow); })) << "the strip stayed hidden";
        // Every third round the watcher goes too: the icon registers with the new one.
        if (round % 3 == 2) {
            watcher.reset();
            startWatcher();
        }
        startHost();
        ASSERT_TRUE(eventually([&] { return icon().has_value(); })) << "the new host has no icon";
    }
    hideStrip();
    EXPECT_EQ(strip->terminate(), 0);
}

// Beside an XEmbed tray, a host that goes hands the icon over to the tray: the hidden strip is
// still in reach there, and stays hidden.
TEST_F(StatusNotifierArea, AHostThatGoesHandsTheIconToAnXEmbedTray) {
    restartTray();
    hideStrip();
    host.reset();
    std::optional<Window> docked;
    ASSERT_TRUE(eventually([&] { return (docked = desk.trayIconOf(strip->pid())).has_value(); }))
        << "no icon in the XEmbed tray";
    EXPECT_FALSE(desk.viewable(stripWindow));
    const Rect g = desk.geometry(*docked);
    desk.click({g.left + g.width() / 2, g.top + g.height() / 2});
    EXPECT_TRUE(eventually([&] { return desk.viewable(stripWindow); }));
    EXPECT_EQ(strip->terminate(), 0);
}
