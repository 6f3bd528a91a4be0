// The icon in a StatusNotifier host: a session bus of the test's own, the StatusNotifierWatcher
// and the GTK tray host from Debian, the real program, real X input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/strip/strip.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

// The host's bar is painted in this grey, so that the icon stands out from it.
constexpr Rgb HostGrey{128, 128, 128};
// Half the strip's range, and a twentieth of it: a notch of the wheel. The sound server counts
// 65536 to 100%, and may read one more than the strip's count.
constexpr int Half = 32768;
constexpr int Notch = 65535 / 20;

class StatusNotifierArea : public ::testing::Test {
protected:
    TempFolder dir;
    TempFolder busFolder;
    Desktop desk;
    std::string bus;
    std::optional<Helper> busDaemon, watcher, host;
    std::optional<StripProcess> strip;
    Window stripWindow = 0;
    Rect workArea;

    void SetUp() override {
        workArea = desk.workArea();
        // The desktop's XEmbed tray makes way: the host is the only notification area.
        restartTray(false);
        const auto socket = busFolder.path() / "bus";
        bus = "unix:path=" + socket.string();
        busDaemon.emplace(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + bus},
            std::vector<std::pair<std::string, std::string>>{}, busFolder.path() / "bus.log");
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket); })) << "no session bus";
        startWatcher();
        startHost();
        strip.emplace(dir.path(),
                      std::vector<std::pair<std::string, std::string>>{{"DBUS_SESSION_BUS_ADDRESS", bus}});
        stripWindow = waitForStrip(desk, *strip);
        ASSERT_NE(stripWindow, 0u);
        ASSERT_TRUE(eventually([&] { return icon().has_value(); })) << "no icon in the host";
    }

    void TearDown() override {
        strip.reset();
        host.reset();
        watcher.reset();
        busDaemon.reset();
        restartTray();
        EXPECT_TRUE(eventually([&] { return desk.workArea() == workArea; }))
            << "the XEmbed tray did not come back";
    }

    std::vector<std::pair<std::string, std::string>> onBus() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", bus}};
    }

    bool owned(const std::string& name) {
        return outputOf("dbus-send --bus='" + bus +
                        "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                        "org.freedesktop.DBus.NameHasOwner string:" +
                        name)
                   .find("boolean true") != std::string::npos;
    }

    void startWatcher() {
        watcher.emplace(std::vector<std::string>{"status-notifier-watcher"}, onBus(),
                        busFolder.path() / "watcher.log");
        ASSERT_TRUE(eventually([&] { return owned("org.kde.StatusNotifierWatcher"); })) << "no watcher";
    }

    void startHost() {
        auto environment = onBus();
        // GTK's accessibility bridge and settings services stay out of this bus.
        environment.insert(environment.end(), {{"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"}});
        host.emplace(std::vector<std::string>{"gtk-sni-tray-standalone", "--bottom", "--color", "#808080"},
                     environment, busFolder.path() / "host.log");
        ASSERT_TRUE(eventually([&] { return hostBar().has_value(); })) << "the host shows no bar";
    }

    std::optional<Rect> hostBar() {
        for (Window w : desk.windowsOf(host->pid(), "gtk-sni-tray-standalone")) {
            const Rect g = desk.geometry(w);
            if (desk.viewable(w) && g.width() > 100) {
                return g;
            }
        }
        return std::nullopt;
    }

    // Where the host draws our icon: what is not its grey in its bar (our icon is its only one).
    // The host lines its icons up from the left; the right end is left out, where the desktop's
    // XEmbed tray docks over the bar when it runs too.
    std::optional<Rect> icon() {
        auto bar = hostBar();
        if (!bar) {
            return std::nullopt;
        }
        bar->right = bar->left + bar->width() / 2;
        const std::vector<Rgb> pixels = pixelsOf(desk, *bar);
        Rect found{bar->right, bar->bottom, bar->left, bar->top};
        for (int y = 0; y < bar->height(); ++y) {
            for (int x = 0; x < bar->width(); ++x) {
                if (pixels[static_cast<std::size_t>(y * bar->width() + x)] != HostGrey) {
                    found = Rect{std::min(found.left, bar->left + x), std::min(found.top, bar->top + y),
                                 std::max(found.right, bar->left + x + 1),
                                 std::max(found.bottom, bar->top + y + 1)};
                }
            }
        }
        // A real icon, not a speck of the bar's edge.
        if (found.width() < 8 || found.height() < 8) {
            return std::nullopt;
        }
        return found;
    }

    Point iconCentre() {
        const auto i = icon();
        return i ? Point{(i->left + i->right) / 2, (i->top + i->bottom) / 2} : Point{};
    }

    // The host's own menu, a GTK pop-up, built from what the program exports. A host that has
    // just put the icon up may still be reading the menu, and then opens nothing: click again,
    // as a person would.
    std::optional<Window> openHostMenu() {
        std::optional<Window> menu;
        for (int attempt = 0; attempt < 5 && !menu; ++attempt) {
            desk.click(iconCentre(), 3);
            eventually(
                [&] {
                    return (menu = desk.viewableWindowOfType(host->pid(), "_NET_WM_WINDOW_TYPE_POPUP_MENU"))
                        .has_value();
                },
                std::chrono::seconds(5));
        }
        return menu;
    }

    // The first item with Down, the last with Up.
    void chooseInHostMenu(const char* key) {
        const auto menu = openHostMenu();
        ASSERT_TRUE(menu) << "the host shows no menu";
        desk.key(key);
        desk.key("Return");
        ASSERT_TRUE(eventually([&] { return !desk.viewable(*menu); }));
    }

    // Sets the output's level and waits until the strip's bar shows it: a turn before that would
    // step from wherever the bar stood.
    void waitForLevel(int level) {
        setSinkVolume(level);
        const Rect at = desk.geometry(stripWindow);
        const double f = level / 65536.0;
        ASSERT_TRUE(eventually([&] {
            return barFilledAround(desk, at, f - 0.05) && !barFilledAround(desk, at, f + 0.08);
        })) << "the bar does not show "
            << level;
    }

    void hideStrip() {
        chooseInHostMenu("Down");  // "Згорнути в іконку"
        ASSERT_TRUE(eventually([&] { return !desk.viewable(stripWindow); })) << "the strip stayed";
    }
};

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
            "dbus-send --bus='" + bus + "' --print-reply --dest=org.kde.StatusNotifierItem-" +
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
