// The icon and the watcher it registers with: on a session bus of the test's own, a watcher that
// is its own host, as GNOME Shell's AppIndicator extension is, and that reads every item it is
// given before it answers, as hosts do at once. It can also let an item go soon after taking it,
// as that extension does at times. The real program, real bus calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/session_bus.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

const std::string MenuInterface = "com.canonical.dbusmenu";

class IconRegistration : public ::testing::Test {
protected:
    TempFolder dir;
    Desktop desk;
    SessionBus bus;
    std::optional<Helper> watcher;
    std::optional<StripProcess> strip;
    Window stripWindow = 0;
    Rect workArea;

    void SetUp() override {
        ASSERT_TRUE(bus.ready()) << "no session bus";
        workArea = desk.workArea();
        restartTray(false);  // the watcher's host is the only notification area
    }

    void TearDown() override {
        strip.reset();
        watcher.reset();
        restartTray();
        EXPECT_TRUE(eventually([&] { return desk.workArea() == workArea; }))
            << "the XEmbed tray did not come back";
    }

    // A watcher that lets go of the first `drops` items it takes, and the strip.
    void start(int drops) {
        strip.reset();
        watcher.reset();
        std::filesystem::remove(bus.file("watcher.log"));
        watcher.emplace(bus.standInWatcher(drops), bus.environment(), bus.file("bus_peer.log"));
        ASSERT_TRUE(eventually([&] { return bus.owned("org.kde.StatusNotifierWatcher"); })) << "no watcher";
        strip.emplace(dir.path(), bus.environment());
        stripWindow = waitForStrip(desk, *strip);
        ASSERT_NE(stripWindow, 0u);
    }

    std::string itemName() const {
        return "org.kde.StatusNotifierItem-" + std::to_string(strip->pid()) + "-0";
    }

    // The watcher's log lines that start with a word.
    std::vector<std::string> logged(const std::string& word) {
        std::vector<std::string> lines;
        std::ifstream in(bus.file("watcher.log"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(word + " ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Whether the watcher lists the icon among its items.
    bool watcherHolds() {
        return bus.reply("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.freedesktop.DBus.Properties.Get",
                         "string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems")
                   .find(itemName()) != std::string::npos;
    }

    std::string hideOffered() { return menuItemEnabled(bus, itemName(), MenuItemId::HideToIcon); }
};

}  // namespace

// Whoever the watcher tells of the icon may ask for any of it at once: its properties, its
// pictures, its menu are all there before it registers, also when it is shown again. While hidden,
// nothing of it is on the bus, for a watcher that looks for items by itself to find.
TEST_F(IconRegistration, TheIconIsWholeBeforeItRegistersAndGoneWhileHidden) {
    ASSERT_NO_FATAL_FAILURE(start(0));
    ASSERT_TRUE(eventually([&] { return watcherHolds(); })) << "no registration";
    ASSERT_TRUE(eventually([&] { return hideOffered() == "true"; })) << hideOffered();
    const std::size_t registered = logged("registered").size();
    for (const auto& line : logged("registered")) {
        EXPECT_EQ(line, "registered " + itemName() + " whole");
    }

    // "Приховати іконку", chosen in the host's menu.
    const std::string connection = bus.ownerOf(itemName());
    ASSERT_EQ(bus.calls(1, 5000, itemName(), "/MenuBar", MenuInterface, "Event",
                        {menuItemArg(MenuItemId::HideIcon), "string:clicked", "variant:int32:0", "uint32:0"})
                  .answered,
              1);
    EXPECT_TRUE(eventually([&] { return !bus.owned(itemName()); })) << "the icon's name is kept";
    const struct {
        const char* path;
        const char* interface;
        const char* method;
        std::vector<std::string> args;
    } asks[] = {
        {"/StatusNotifierItem",
         "org.freedesktop.DBus.Properties",
         "GetAll",
         {"string:org.kde.StatusNotifierItem"}},
        {"/MenuBar", "com.canonical.dbusmenu", "GetLayout", {"int32:0", "int32:-1", "array:string:"}},
    };
    for (const auto& a : asks) {
        SCOPED_TRACE(a.path);
        EXPECT_TRUE(eventually([&] {
            return bus.calls(1, 5000, connection, a.path, a.interface, a.method, a.args).error ==
                   "org.freedesktop.DBus.Error.UnknownObject";
        })) << "still on the bus";
    }

    // "Показати іконку", in the strip's own menu: the first item after the sound items that can be
    // chosen now.
    desk.click(strip_points::Bar, 3);
    std::optional<Window> menu;
    ASSERT_TRUE(eventually([&] { return (menu = desk.popupMenuOf(strip->pid())).has_value(); })) << "no menu";
    for (int i = 0; i < downsPastTheSoundItems(); ++i) {
        desk.key("Down");
    }
    desk.key("Return");
    ASSERT_TRUE(eventually([&] { return logged("registered").size() > registered; }))
        << "not registered again";
    EXPECT_EQ(logged("registered")[registered], "registered " + itemName() + " whole");
    EXPECT_EQ(strip->terminate(), 0);
}

// A watcher that lets the icon go soon after taking it gets it again, and holds it then; one that
// keeps letting it go is given up after a few tries, and then the strip does not offer to hide to
// an icon nobody shows.
TEST_F(IconRegistration, AWatcherThatLetsTheIconGoGetsItAgainAFewTimes) {
    const struct {
        int drops;
        std::size_t registrations;
        bool held;
        const char* offered;
    } cases[] = {
        {1, 2, true, "true"},
        {99, 4, false, "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drops);
        ASSERT_NO_FATAL_FAILURE(start(c.drops));
        ASSERT_TRUE(eventually([&] { return logged("dropped").size() == std::min<std::size_t>(c.drops, 4); }))
            << logged("dropped").size() << " dropped";
        EXPECT_TRUE(eventually([&] { return watcherHolds() == c.held && hideOffered() == c.offered; }))
            << "held: " << watcherHolds() << ", offered: " << hideOffered();
        EXPECT_EQ(logged("registered").size(), c.registrations);
        for (const auto& line : logged("registered")) {
            EXPECT_EQ(line, "registered " + itemName() + " whole");
        }
        EXPECT_TRUE(desk.viewable(stripWindow));
        EXPECT_EQ(strip->terminate(), 0);
    }
}
