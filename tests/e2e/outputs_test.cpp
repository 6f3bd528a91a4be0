// The outputs on a sound server of the test's own, with sinks that come and go: the strip's menu
// lists them, a choice makes one the server's default and the bar follows it; the icon's menu on
// the bus carries them too, and the icon's tooltip names the one in use. Each test has its own
// server, so that the default of the one the other tests share is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/own_sound_server.h"
#include "tests/e2e/session_bus.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

class OutputsOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sound.started()) << "could not start a sound server";
        // The server's own first sink, and headphones, at levels the bar tells apart.
        ASSERT_TRUE(sound.pactlDid("set-sink-volume strip_null 19661"));  // 30%
        ASSERT_FALSE(loadSink("strip_headphones", "Навушники").empty());
        ASSERT_TRUE(sound.pactlDid("set-sink-volume strip_headphones 52429"));  // 80%
        ASSERT_TRUE(sound.pactlDid("set-default-sink strip_null"));
    }

    // A null sink with a description; its module's number, empty when it failed.
    std::string loadSink(const std::string& name, const std::string& description) const {
        std::string module = sound.pactl("load-module module-null-sink sink_name=" + name +
                                   " sink_properties=device.description=" + description);
        return module.substr(0, module.find('\n'));
    }
    std::string defaultSink() const {
        const std::string out = sound.pactl("get-default-sink");
        return out.substr(0, out.find('\n'));
    }

    std::vector<std::pair<std::string, std::string>> environment() const { return sound.environment(); }
    // The same, with the session bus given.
    std::vector<std::pair<std::string, std::string>> environmentOn(const SessionBus& bus) const {
        auto environment = sound.environment();
        const auto onBus = bus.environment();
        environment.insert(environment.end(), onBus.begin(), onBus.end());
        return environment;
    }

    // The bar shows about that fraction of its length, and not much more.
    bool barShows(const Rect& at, double fraction) {
        return barFilledAround(desk, at, fraction - 0.05) && !barFilledAround(desk, at, fraction + 0.08);
    }

    TempFolder dir;
    OwnSoundServer sound{dir.path() / "sound"};
    Desktop desk;
};

}  // namespace

// From the strip's own menu: the outputs in the server's order, the default ticked; a choice moves
// the default, and the bar shows the new output's level. An output that comes while the strip runs
// is listed at the end and can be chosen; one that goes leaves the list, and the bar follows the
// default the server falls back on.
TEST_F(OutputsOnDesktop, AChoiceMovesTheDefaultAndTheBarAndOutputsComeAndGo) {
    StripProcess strip(dir.path(), environment());
    const Rect at = desk.geometry(waitForStrip(desk, strip));
    ASSERT_TRUE(eventually([&] { return barShows(at, 0.3); })) << "the bar does not show the default's level";

    ASSERT_TRUE(chooseWithKeys(desk, strip.pid(), strip_points::Bar, toOutput(1)));  // "Навушники"
    EXPECT_TRUE(eventually([&] { return defaultSink() == "strip_headphones"; })) << defaultSink();
    EXPECT_TRUE(eventually([&] { return barShows(at, 0.8); })) << "the bar stayed with the other output";

    // An HDMI screen comes: the last of the list.
    const std::string hdmi = loadSink("strip_hdmi", "HDMI");
    ASSERT_FALSE(hdmi.empty());
    ASSERT_TRUE(sound.pactlDid("set-sink-volume strip_hdmi 32768"));  // 50%
    std::vector<std::string> last{"Down", "Right", "Up"};
    EXPECT_TRUE(eventually(
        [&] {
            return chooseWithKeys(desk, strip.pid(), strip_points::Bar, last) &&
                   eventually([&] { return defaultSink() == "strip_hdmi"; }, std::chrono::seconds(2));
        },
        std::chrono::seconds(20)))
        << "the output that came was not listed at the end";
    EXPECT_TRUE(eventually([&] { return barShows(at, 0.5); }));

    // It goes while in use: the server falls back on another, and the bar goes with it.
    ASSERT_TRUE(sound.pactlDid("unload-module " + hdmi));
    ASSERT_TRUE(eventually([&] { return defaultSink() != "strip_hdmi" && !defaultSink().empty(); }));
    EXPECT_TRUE(eventually([&] { return barShows(at, defaultSink() == "strip_null" ? 0.3 : 0.8); }));
    // The last of the list is the headphones again; the first, the server's own sink.
    ASSERT_TRUE(sound.pactlDid("set-default-sink strip_null"));
    ASSERT_TRUE(eventually([&] { return barShows(at, 0.3); }));
    ASSERT_TRUE(chooseWithKeys(desk, strip.pid(), strip_points::Bar, last));
    EXPECT_TRUE(eventually([&] { return defaultSink() == "strip_headphones"; })) << defaultSink();
    EXPECT_TRUE(eventually([&] { return barShows(at, 0.8); }));
    EXPECT_EQ(strip.terminate(), 0);
    EXPECT_EQ(readBytes(strip.settingsFile()).find("Output"), std::string::npos)
        << "the server keeps its default itself";
}

// The icon's tooltip names the output under the title, on the bus and in the XEmbed tray: there it
// has two lines, and one once no output is left to name.
TEST_F(OutputsOnDesktop, TheIconsTooltipNamesTheOutputInUse) {
    SessionBus bus;
    ASSERT_TRUE(bus.ready());
    StripProcess strip(dir.path(), environmentOn(bus));
    waitForStrip(desk, strip);
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(strip.pid()) + "-0";
    const auto toolTip = [&] {
        return bus.reply(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                         "string:org.kde.StatusNotifierItem string:ToolTip");
    };
    EXPECT_TRUE(eventually([&] {
        const std::string tip = toolTip();
        return tip.find("Регулятор звуку") != std::string::npos &&
               tip.find("Null Output") != std::string::npos;
    })) << toolTip();
    ASSERT_TRUE(sound.pactlDid("set-default-sink strip_headphones"));
    EXPECT_TRUE(eventually([&] { return toolTip().find("Навушники") != std::string::npos; })) << toolTip();

    std::optional<Window> icon;
    ASSERT_TRUE(eventually([&] { return (icon = desk.trayIconOf(strip.pid())).has_value(); }));
    const Rect i = desk.geometry(*icon);
    // A person rests the pointer on the icon, and moves it a little where nothing shows yet (Qt
    // shows a tooltip that has only just gone again on a move, not on a rest).
    const auto tooltipHeight = [&] {
        const Point over{i.left + i.width() / 2, i.top + i.height() / 2};
        std::optional<Window> tip;
        for (int nudge = 0; nudge < 5 && !tip; ++nudge) {
            desk.move({over.x + nudge % 2, over.y + nudge % 2});
            eventually(
                [&] {
                    return (tip = desk.viewableWindowOfType(strip.pid(), "_NET_WM_WINDOW_TYPE_TOOLTIP"))
                        .has_value();
                },
                std::chrono::seconds(2));
        }
        const int height = tip ? desk.geometry(*tip).height() : 0;
        desk.move({640, 400});
        eventually([&] { return !desk.viewableWindowOfType(strip.pid(), "_NET_WM_WINDOW_TYPE_TOOLTIP"); });
        return height;
    };
    const int two = tooltipHeight();
    // No sink left: nothing to name.
    ASSERT_TRUE(sound.pactlDid("unload-module module-null-sink"));
    ASSERT_TRUE(eventually([&] { return toolTip().find("Навушники") == std::string::npos; })) << toolTip();
    const int one = tooltipHeight();
    ASSERT_GT(one, 0) << "no tooltip";
    EXPECT_GT(two, one * 3 / 2) << "the tooltip with the output has one line";
    EXPECT_EQ(strip.terminate(), 0);
}

// The icon's menu on the bus: the outputs in a submenu of radio items, the current one on; a click
// on one, as a host sends it, moves the default.
TEST_F(OutputsOnDesktop, TheIconsMenuOnTheBusListsTheOutputsAndChoosesOne) {
    SessionBus bus;
    ASSERT_TRUE(bus.ready());
    StripProcess strip(dir.path(), environmentOn(bus));
    waitForStrip(desk, strip);
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(strip.pid()) + "-0";
    const std::string outputs = menuItemArg(MenuItemId::Outputs);
    const auto property = [&](const std::string& id, const std::string& name) {
        return bus.reply(item, "/MenuBar", "com.canonical.dbusmenu.GetProperty", id + " string:" + name);
    };
    ASSERT_TRUE(eventually([&] {
        return property(outputs, "children-display").find("submenu") != std::string::npos;
    })) << property(outputs, "children-display");
    EXPECT_NE(property(outputs, "label").find("Пристрій виводу"), std::string::npos);

    // The submenu's items, by their labels, as the layout under it lists them.
    const std::string layout =
        bus.reply(item, "/MenuBar", "com.canonical.dbusmenu.GetLayout", outputs + " int32:-1 array:string:");
    const auto nullAt = layout.find("Null Output");
    const auto headphonesAt = layout.find("Навушники");
    ASSERT_NE(nullAt, std::string::npos) << layout;
    ASSERT_NE(headphonesAt, std::string::npos) << layout;
    EXPECT_LT(nullAt, headphonesAt) << "in the server's order";
    // Each item's id is the last number the layout gives before its label (its "enabled" is no
    // number).
    const auto idBefore = [&](std::size_t at) {
        const auto start = layout.rfind("int32 ", at) + 6;
        return "int32:" + layout.substr(start, layout.find_first_not_of("0123456789", start) - start);
    };
    const std::string headphones = idBefore(headphonesAt);
    const std::string null = idBefore(nullAt);
    EXPECT_NE(property(headphones, "toggle-type").find("radio"), std::string::npos);
    EXPECT_NE(property(null, "toggle-state").find("int32 1"), std::string::npos)
        << property(null, "toggle-state");
    EXPECT_NE(property(headphones, "toggle-state").find("int32 0"), std::string::npos);

    const auto clicked = bus.calls(1, 5000, item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                   {headphones, "string:clicked", "variant:int32:0", "uint32:0"});
    EXPECT_EQ(clicked.answered, 1) << clicked.error;
    EXPECT_TRUE(eventually([&] { return defaultSink() == "strip_headphones"; })) << defaultSink();
    EXPECT_TRUE(eventually(
        [&] { return property(headphones, "toggle-state").find("int32 1") != std::string::npos; }));
    EXPECT_EQ(strip.terminate(), 0);
}
