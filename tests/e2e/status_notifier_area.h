#pragma once
// The icon in a StatusNotifier host: a session bus of the test's own, the StatusNotifierWatcher
// and the GTK tray host from Debian, the real program, real X input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/strip/strip.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/session_bus.h"
#include "tests/temp_folder.h"

// The host's bar is painted in this grey, so that the icon stands out from it.
inline constexpr Rgb HostGrey{128, 128, 128};

class StatusNotifierArea : public ::testing::Test {
protected:
    TempFolder dir;
    Desktop desk;
    std::optional<SessionBus> bus;
    std::optional<Helper> watcher, host;
    std::optional<StripProcess> strip;
    Window stripWindow = 0;
    Rect workArea;

    void SetUp() override {
        workArea = desk.workArea();
        // The desktop's XEmbed tray makes way: the host is the only notification area.
        restartTray(false);
        bus.emplace();
        ASSERT_TRUE(bus->ready()) << "no session bus";
        startWatcher();
        startHost();
        ASSERT_NO_FATAL_FAILURE(startStrip());
    }

    void startStrip(StandardError standardError = StandardError::File) {
        strip.emplace(dir.path(), bus->environment(), std::nullopt, standardError);
        stripWindow = waitForStrip(desk, *strip);
        ASSERT_NE(stripWindow, 0u);
        ASSERT_TRUE(eventually([&] { return icon().has_value(); })) << "no icon in the host";
    }

    // The name the strip's icon takes on the bus.
    std::string itemName() const {
        return "org.kde.StatusNotifierItem-" + std::to_string(strip->pid()) + "-0";
    }

    void TearDown() override {
        strip.reset();
        host.reset();
        watcher.reset();
        bus.reset();
        restartTray();
        EXPECT_TRUE(eventually([&] { return desk.workArea() == workArea; }))
            << "the XEmbed tray did not come back";
    }

    void startWatcher() {
        watcher.emplace(std::vector<std::string>{"status-notifier-watcher"}, bus->environment(),
                        bus->file("watcher.log"));
        ASSERT_TRUE(eventually([&] { return bus->owned("org.kde.StatusNotifierWatcher"); })) << "no watcher";
    }

    void startHost() {
        auto environment = bus->environment();
        // GTK's accessibility bridge and settings services stay out of this bus.
        environment.insert(environment.end(), {{"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"}});
        host.emplace(std::vector<std::string>{"gtk-sni-tray-standalone", "--bottom", "--color", "#808080"},
                     environment, bus->file("host.log"));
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

    // The item so many presses of the key away: Down from the top, Up from the bottom.
    void chooseInHostMenu(const char* key, int presses = 1) {
        const auto menu = openHostMenu();
        ASSERT_TRUE(menu) << "the host shows no menu";
        for (int i = 0; i < presses; ++i) {
            desk.key(key);
        }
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
        chooseInHostMenu("Down", downsPastTheSoundItems());  // "Згорнути в іконку"
        ASSERT_TRUE(eventually([&] { return !desk.viewable(stripWindow); })) << "the strip stayed";
    }
};
