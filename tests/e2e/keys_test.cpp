// The strip from the keyboard: who has the focus, as the X server says, after real presses; every
// key the strip takes, from real key events (XTest) to the level the sound server holds; the menu
// opened and used without the mouse.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/e2e/desktop.h"
#include "tests/e2e/menu_gone.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

// A window of another program, where the user was typing: managed by the window manager, and
// taking the keyboard as an editor does.
class TypingWindow {
public:
    explicit TypingWindow(Desktop& desk) : desk_(desk) {
        Display* dpy = desk.display();
        window_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 400, 300, 300, 120, 0, 0, 0xFFFFFF);
        XStoreName(dpy, window_, "typing");
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(dpy, window_, &hints);
        XSelectInput(dpy, window_, KeyPressMask);
        XMapWindow(dpy, window_);
        XSync(dpy, False);
    }
    ~TypingWindow() {
        XDestroyWindow(desk_.display(), window_);
        XSync(desk_.display(), False);
    }
    TypingWindow(const TypingWindow&) = delete;
    TypingWindow& operator=(const TypingWindow&) = delete;

    Window id() const { return window_; }
    // Focused as the user would focus it, through the window manager.
    bool focus() {
        return eventually([&] {
            if (!desk_.viewable(window_)) {
                return false;
            }
            desk_.activate(window_);
            return eventually([&] { return focusedWindow() == window_; }, std::chrono::seconds(1));
        });
    }
    Window focusedWindow() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(desk_.display(), &focus, &revert);
        return focus;
    }
    // The key presses this window received since last asked.
    int keysTyped() {
        Display* dpy = desk_.display();
        XSync(dpy, False);
        XEvent e;
        while (XCheckWindowEvent(dpy, window_, KeyPressMask, &e)) {
            ++typed_;
        }
        const int n = typed_;
        typed_ = 0;
        return n;
    }

private:
    Desktop& desk_;
    Window window_ = 0;
    int typed_ = 0;
};

class KeysOnDesktop : public ::testing::Test {
protected:
    TempFolder dir;
    Desktop desk;
    std::optional<TypingWindow> typing;
    std::optional<StripProcess> strip;
    Window stripWindow = 0;
    Rect at;

    void SetUp() override {
        setSinkVolume(32768);
        typing.emplace(desk);
        strip.emplace(dir.path());
        stripWindow = waitForStrip(desk, *strip);
        ASSERT_NE(stripWindow, 0u);
        at = desk.geometry(stripWindow);
        ASSERT_TRUE(eventually([&] {
            return barFilledAround(desk, at, 0.45) && !barFilledAround(desk, at, 0.58);
        })) << "the bar does not show the level";
        ASSERT_TRUE(typing->focus()) << "the typing window never got the keyboard";
    }

    void TearDown() override { outputOf("pactl set-sink-mute @DEFAULT_SINK@ 0"); }

    Point onStrip(Point p) const { return {at.left + p.x, at.top + p.y}; }
    bool stripFocused() { return typing->focusedWindow() == stripWindow; }
    // A press on the handle, where the keyboard comes along, as any drag's press.
    void grab() {
        desk.click(onStrip(strip_points::Handle));
        ASSERT_TRUE(eventually([&] { return stripFocused(); })) << "the strip did not take the keyboard";
    }
    void keyWith(const char* modifier, const char* key) {
        desk.keyDown(modifier);
        desk.key(key);
        desk.keyUp(modifier);
    }
};

}  // namespace

// A click on a picture works and leaves the keyboard where the user was typing; a press on the
// handle takes it (the see-through background lets clicks through to what lies beneath), and
// Escape gives it back to that window, whose keys they are again.
TEST_F(KeysOnDesktop, TheStripHasTheKeyboardOnlyFromItsOwnSurfacesAndEscapeGivesItBack) {
    desk.click(onStrip(strip_points::VolumeUp));
    ASSERT_TRUE(eventually([] { return soundServerAt(32768 + 6553); })) << sinkVolume();
    EXPECT_EQ(typing->focusedWindow(), typing->id()) << "a picture's click took the keyboard";
    desk.click(onStrip(strip_points::Bar));
    ASSERT_TRUE(eventually([] { return !soundServerAt(32768 + 6553); })) << "the bar's press did nothing";
    EXPECT_EQ(typing->focusedWindow(), typing->id()) << "the bar's press took the keyboard";

    ASSERT_NO_FATAL_FAILURE(grab());
    typing->keysTyped();
    desk.key("a");
    desk.key("Escape");
    EXPECT_TRUE(eventually([&] { return typing->focusedWindow() == typing->id(); }))
        << "the keyboard did not go back";
    EXPECT_EQ(typing->keysTyped(), 0) << "keys went past the strip while it had the keyboard";
    desk.key("a");
    EXPECT_TRUE(eventually([&] { return typing->keysTyped() == 1; })) << "the typing window hears no keys";
    EXPECT_EQ(strip->terminate(), 0);
}

// Each key from the level the one before it left: the steps of a tenth, the range's ends, the
// tenths of the digits (0 silent), the mute.
TEST_F(KeysOnDesktop, EveryKeyMovesTheLevelAsItsButtonOrItsShareDoes) {
    ASSERT_NO_FATAL_FAILURE(grab());
    const int tenth = 65535 / 10;
    const struct {
        const char* key;
        const char* with;  // a modifier held, or nothing
        int level;
    } keys[] = {
        {"Up", nullptr, 32768 + tenth},
        {"Right", nullptr, 32768 + 2 * tenth},
        {"Prior", nullptr, 32768 + 3 * tenth},    // Page Up
        {"equal", "Shift_L", 32768 + 4 * tenth},  // "+" on the main keys
        {"KP_Add", nullptr, 65535},               // and on the keypad: the top
        {"Down", nullptr, 65535 - tenth},
        {"Left", nullptr, 65535 - 2 * tenth},
        {"Next", nullptr, 65535 - 3 * tenth},  // Page Down
        {"minus", nullptr, 65535 - 4 * tenth},
        {"KP_Subtract", nullptr, 65535 - 5 * tenth},
        {"Home", nullptr, 0},
        {"End", nullptr, 65535},
        {"3", nullptr, 65535 * 3 / 10},
        {"0", nullptr, 0},  // the bottom, silent as any level under the threshold
        {"1", nullptr, 65535 / 10},
        {"2", nullptr, 65535 * 2 / 10},
        {"4", nullptr, 65535 * 4 / 10},
        {"5", nullptr, 65535 * 5 / 10},
        {"6", nullptr, 65535 * 6 / 10},
        {"7", nullptr, 65535 * 7 / 10},
        {"8", nullptr, 65535 * 8 / 10},
        {"9", nullptr, 65535 * 9 / 10},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        if (k.with) {
            keyWith(k.with, k.key);
        } else {
            desk.key(k.key);
        }
        ASSERT_TRUE(eventually([&] { return soundServerAt(k.level); })) << sinkVolume();
    }
    desk.key("m");
    EXPECT_TRUE(eventually(sinkMuted)) << "M did not mute";
    desk.key("m");
    EXPECT_TRUE(eventually([] { return !sinkMuted(); })) << "M did not unmute";
    EXPECT_TRUE(stripFocused());
    EXPECT_EQ(strip->terminate(), 0);
}

// The menu key and Shift+F10 open the menu under the strip's left end, where the keyboard works
// it: Escape closes it, Up takes the last item ("Закрити регулятор") and Return chooses it. F10
// alone opens nothing.
TEST_F(KeysOnDesktop, TheMenuOpensAtTheStripFromTheKeyboardAndIsUsedWithIt) {
    ASSERT_NO_FATAL_FAILURE(grab());
    const auto openedBy = [&](auto press) -> std::optional<Window> {
        press();
        std::optional<Window> menu;
        eventually([&] { return (menu = desk.popupMenuOf(strip->pid())).has_value(); },
                   std::chrono::seconds(5));
        return menu;
    };
    const auto menu = openedBy([&] { desk.key("Menu"); });
    ASSERT_TRUE(menu) << "the menu key opened no menu";
    const Rect m = desk.geometry(*menu);
    EXPECT_EQ(m.left, at.left);
    EXPECT_EQ(m.top, at.top + at.height());
    desk.key("Escape");
    ASSERT_TRUE(eventually([&] { return menuGone(desk, *menu); })) << "Escape left the menu open";
    EXPECT_TRUE(eventually([&] { return stripFocused(); })) << "the keyboard did not come back to the strip";

    desk.key("F10");
    EXPECT_FALSE(
        eventually([&] { return desk.popupMenuOf(strip->pid()).has_value(); }, std::chrono::seconds(1)))
        << "F10 alone opened the menu";
    ASSERT_TRUE(openedBy([&] { keyWith("Shift_L", "F10"); })) << "Shift+F10 opened no menu";
    desk.key("Up");
    desk.key("Return");
    EXPECT_EQ(strip->wait(), 0) << "the menu's last item did not close the strip";
    EXPECT_NE(readBytes(strip->settingsFile()).find("Top="), std::string::npos) << "the place was not saved";
}
