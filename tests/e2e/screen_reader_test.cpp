// The strip as a screen reader reads it: a session bus of the test's own with an accessibility bus
// on it (at-spi2-core's launcher and registry, as a desktop starts them for Orca), the real
// program, and a reader of the test's own in Python (pyatspi) that lists what it finds, presses
// buttons, and hears what the strip announces.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/session_bus.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

constexpr int Half = 32768;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class ScreenReader : public ::testing::Test {
protected:
    TempFolder dir;
    TempFolder readerFolder;
    Desktop desk;
    SessionBus bus;
    std::optional<Helper> launcher;
    std::optional<StripProcess> strip;
    Window stripWindow = 0;
    int runs = 0;

    void SetUp() override {
        ASSERT_TRUE(bus.ready()) << "no session bus";
        // The accessibility bus, switched on as a screen reader switches it on; its sockets in a
        // folder of the test's own.
        auto environment = bus.environment();
        environment.emplace_back("XDG_RUNTIME_DIR", readerFolder.path().string());
        launcher.emplace(std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                                  "--a11y=1", "--screen-reader=1"},
                         environment, bus.file("launcher.log"));
        ASSERT_TRUE(eventually([&] { return !accessibilityBus().empty(); }))
            << readBytes(bus.file("launcher.log"));
        setSinkVolume(Half);
        strip.emplace(dir.path(), bus.environment());
        stripWindow = waitForStrip(desk, *strip);
        ASSERT_NE(stripWindow, 0u);
        const Rect at = desk.geometry(stripWindow);
        ASSERT_TRUE(eventually([&] {
            return barFilledAround(desk, at, 0.45) && !barFilledAround(desk, at, 0.55);
        })) << "the bar does not show the level";
    }

    void TearDown() override {
        strip.reset();
        launcher.reset();
        // The launcher names its bus on the root window too; gone with it.
        XDeleteProperty(desk.display(), DefaultRootWindow(desk.display()),
                        XInternAtom(desk.display(), "AT_SPI_BUS", False));
        XSync(desk.display(), False);
        outputOf("pactl set-sink-mute @DEFAULT_SINK@ 0");
    }

    // Where the accessibility bus is, as its launcher tells anyone on the session bus.
    std::string accessibilityBus() {
        const std::string reply = bus.reply("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress");
        const auto from = reply.find("unix:");
        return from == std::string::npos ? std::string()
                                         : reply.substr(from, reply.find_first_of(" \n", from) - from);
    }

    // The reader, started; its output file, which it writes line by line.
    std::filesystem::path startReader(std::optional<Helper>& reader, const std::vector<std::string>& args) {
        const auto output = readerFolder.path() / ("reader-" + std::to_string(++runs) + ".txt");
        std::vector<std::string> command{"/usr/bin/python3",
                                         std::string(STRIP_SOURCE_DIR) + "/tests/e2e/screen_reader.py",
                                         std::to_string(strip->pid())};
        command.insert(command.end(), args.begin(), args.end());
        auto environment = bus.environment();
        environment.emplace_back("AT_SPI_BUS_ADDRESS", accessibilityBus());
        reader.emplace(command, environment, output);
        return output;
    }

    // What the reader says, once it has ended.
    std::vector<std::string> read(const std::vector<std::string>& args) {
        std::optional<Helper> reader;
        const auto output = startReader(reader, args);
        EXPECT_TRUE(reader->wait()) << "the reader did not end";
        return linesOf(readBytes(output));
    }
};

}  // namespace

// The window by its title; in it, left to right, each picture a push button named by its tooltip
// that can be pressed, the bar a slider at the level in per cent, increased and decreased as
// "Звук +" and "Звук -" do. The mini strip shows the label instead of the bar.
TEST_F(ScreenReader, FindsEachControlByItsNameAndRole) {
    EXPECT_EQ(read({"tree"}), (std::vector<std::string>{
                                  "window frame|Регулятор звуку",
                                  "push button|Перемістити||-|Press",
                                  "push button|Звук -||-|Press",
                                  "slider|Контроль||50|Increase,Decrease,SetFocus",
                                  "push button|Звук +||-|Press",
                                  "push button|Закрити||-|Press",
                              }));

    // "Міні режим", the menu's last item but one.
    desk.click(strip_points::Handle);
    ASSERT_TRUE(eventually([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(desk.display(), &focus, &revert);
        return focus == stripWindow;
    }));
    desk.key("Menu");
    std::optional<Window> menu;
    ASSERT_TRUE(eventually([&] { return (menu = desk.popupMenuOf(strip->pid())).has_value(); })) << "no menu";
    for (const char* key : {"Up", "Up", "Return"}) {
        desk.key(key);
    }
    ASSERT_TRUE(eventually([&] { return desk.geometry(stripWindow).width() < 309; })) << "not the mini strip";
    EXPECT_EQ(read({"tree"}), (std::vector<std::string>{
                                  "window frame|Регулятор звуку",
                                  "push button|Перемістити||-|Press",
                                  "push button|Звук -||-|Press",
                                  "label|Брімзек||-|-",
                                  "push button|Звук +||-|Press",
                                  "push button|Закрити||-|Press",
                              }));
    EXPECT_EQ(strip->terminate(), 0);
}

// "Звук +" pressed through its action does what a click does, and the bar announces its new value.
TEST_F(ScreenReader, PressingVolumeUpRaisesTheLevelAndTheBarAnnouncesIt) {
    EXPECT_EQ(read({"press", "Звук +"}), (std::vector<std::string>{"ready", "value-changed 60"}));
    EXPECT_TRUE(soundServerAt(Half + 65535 / 10)) << sinkVolume();
    EXPECT_EQ(strip->terminate(), 0);
}

// Muted anywhere, the bar says so in its description and announces it; unmuted, the description
// goes.
TEST_F(ScreenReader, TheBarTellsOfTheMute) {
    for (const bool mute : {true, false}) {
        SCOPED_TRACE(mute);
        std::optional<Helper> reader;
        const auto output = startReader(reader, {"watch"});
        ASSERT_TRUE(eventually([&] { return readBytes(output).find("ready") != std::string::npos; }))
            << readBytes(output);
        outputOf(std::string("pactl set-sink-mute @DEFAULT_SINK@ ") + (mute ? "1" : "0"));
        ASSERT_TRUE(reader->wait()) << "the reader did not end";
        EXPECT_EQ(linesOf(readBytes(output)),
                  (std::vector<std::string>{"ready", mute ? "description Звук вимкнено" : "description ",
                                            "value 50"}));
    }
    EXPECT_EQ(strip->terminate(), 0);
}

// Asked for the bar's focus, the strip takes the keyboard, and the keys are the strip's.
TEST_F(ScreenReader, AskedForTheFocusTheStripTakesTheKeyboard) {
    EXPECT_EQ(read({"focus"}), std::vector<std::string>{"focused"});
    ASSERT_TRUE(eventually([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(desk.display(), &focus, &revert);
        return focus == stripWindow;
    })) << "the strip did not take the keyboard";
    desk.key("Up");
    EXPECT_TRUE(eventually([] { return soundServerAt(Half + 65535 / 10); })) << sinkVolume();
    EXPECT_EQ(strip->terminate(), 0);
}
