// The keyboard on the real volume-strip.exe under Wine on the test's X server: real X key events
// (xdotool) go to whichever window has the X focus, as a user's do, and real clicks decide where
// that is. The window the user was typing in is a text field of this test's own.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/strip/strip_layout.h"
#include "tests/e2e/strip_points.h"
#include "tests/windows/e2e/desktop.h"
#include "tests/windows/e2e/strip_program.h"
#include "tests/windows/e2e/typing_window.h"
#include "tests/windows/windows_temp_folder.h"

using namespace e2e;

namespace {

using namespace strip_points;
const Point Away{700, 600};  // nowhere near the strip: no tooltip of its shows
const Rect TypingPlace = Rect::fromSize(400, 200, 400, 100);

constexpr int Tenth = 65535 / 10;
constexpr int Half = 32768;  // the endpoint's 0.5 on the strip's scale

void key(const std::string& keys) {
    runUnix("xdotool key " + keys);
}
void type(const std::string& text) {
    runUnix("xdotool type " + text);
}

std::string testName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

class StripKeysE2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(endpoint.run("reset")) << "endpoint-control.exe did not run"; }

    // The strip up, at this level of the endpoint's (0 to 1), the bar showing it.
    HWND start(StripProgram& strip, double level = 0.5) {
        EXPECT_TRUE(endpoint.run("level 0 " + std::to_string(level)));
        const HWND window = strip.waitForStrip();
        EXPECT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), onScale(level)); }))
            << strip.barPosition();
        return window;
    }

    bool endpointAt(int level, bool muted = false) {
        return eventually([&] {
            const auto now = endpoint.get(0);
            return now && aboutEqual(onScale(now->first), level) && now->second == muted;
        });
    }
    std::string endpointNow() {
        const auto now = endpoint.get(0);
        return now ? std::to_string(onScale(now->first)) + (now->second ? " muted" : "") : "none";
    }

    // The keyboard in the text field, put there by a click as a user puts it.
    void typeIn(TypingWindow& typing) {
        click(typing.field());
        ASSERT_TRUE(eventually([&] { return typing.hasKeyboard(); })) << "the text field never took the keys";
    }

    WindowsTempFolder folder{L"volume-strip-keys-e2e"};
    Endpoint endpoint{"keys-e2e-" + testName()};
};

// ---- Where the keyboard is -------------------------------------------------------------------

TEST_F(StripKeysE2E, AClickOnAPictureOrTheBarLeavesTheKeyboardInTheWindowTheUserTypesIn) {
    StripProgram strip(folder.path());
    ASSERT_NE(start(strip), nullptr);
    TypingWindow typing(TypingPlace);
    typeIn(typing);
    type("a");
    ASSERT_TRUE(eventually([&] { return typing.typed() == L"a"; }));

    click(VolumeUp);
    ASSERT_TRUE(endpointAt(Half + Tenth)) << endpointNow();
    EXPECT_TRUE(typing.hasKeyboard()) << "the picture took the keyboard";
    type("b");
    EXPECT_TRUE(eventually([&] { return typing.typed() == L"ab"; })) << "typed: " << typing.typed().size();

    // A press on the bar sets the level at the pointer, and the keyboard stays all the same.
    clickAgain(Bar);
    ASSERT_TRUE(eventually([&] { return !aboutEqual(strip.barPosition(), Half + Tenth); }));
    EXPECT_TRUE(typing.hasKeyboard()) << "the bar took the keyboard";
    type("c");
    EXPECT_TRUE(eventually([&] { return typing.typed() == L"abc"; })) << "typed: " << typing.typed().size();
    EXPECT_NE(GetForegroundWindow(), strip.strip());
}

// Escape gives the keyboard back as far as Wine lets a program: Windows' own foreground and focus
// go back to the text field, but Wine 8 moves the X focus between windows the window manager
// manages only when the window manager says so, so the X key events still come to the strip's X
// window, where they reach nobody, until the user clicks somewhere. The strip takes them no more.
TEST_F(StripKeysE2E, APressOnTheHandleTakesTheKeysAndEscapeGivesThemBackToWhereTheyCameFrom) {
    StripProgram strip(folder.path());
    ASSERT_NE(start(strip), nullptr);
    TypingWindow typing(TypingPlace);
    typeIn(typing);

    click(Handle);
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == strip.strip(); }))
        << "the handle did not take the keyboard";
    move(Away);
    key("Up");
    EXPECT_TRUE(endpointAt(Half + Tenth)) << endpointNow();

    key("Escape");
    ASSERT_TRUE(eventually([&] { return typing.hasKeyboard(); })) << "the keyboard did not go back";
    key("Up");
    click(typing.field());
    type("z");
    ASSERT_TRUE(eventually([&] { return typing.typed() == L"z"; }));
    EXPECT_TRUE(aboutEqual(onScale(endpoint.get(0)->first), Half + Tenth))
        << "the strip took a key after Escape: " << endpointNow();
}

// ---- What each key does --------------------------------------------------------------------

TEST_F(StripKeysE2E, EveryKeyOfTheStripDoesWhatItsCommandDoesOnTheEndpoint) {
    StripProgram strip(folder.path());
    ASSERT_NE(start(strip), nullptr);
    click(Handle);
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == strip.strip(); }));
    move(Away);

    struct Case {
        const char* keys;  // as xdotool names them
        int level;         // the endpoint's afterwards, from the middle of the scale
        bool muted;
        double from = 0.5;  // the endpoint's level before the key
    };
    std::vector<Case> cases = {
        {"Up", Half + Tenth, false},
        {"Right", Half + Tenth, false},
        {"Prior", Half + Tenth, false},
        {"plus", Half + Tenth, false},
        {"KP_Add", Half + Tenth, false},
        {"Down", Half - Tenth, false},
        {"Left", Half - Tenth, false},
        {"Next", Half - Tenth, false},
        {"minus", Half - Tenth, false},
        {"KP_Subtract", Half - Tenth, false},
        {"Home", 0, false},
        {"End", 65535, false},
        {"m", Half, true},
        {"a Up", Half + Tenth, false},  // "a" is none of the strip's
        {"ctrl+Up", Half, false},       // a shortcut, not the strip's: nothing moves
    };
    // That many tenths of the range; 0 is silence.
    static const char* const Digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int digit = 0; digit <= 9; ++digit) {
        cases.push_back({Digits[digit], 65535 * digit / 10, false, 0.25});
    }

    for (const Case& c : cases) {
        ASSERT_TRUE(endpoint.run("level 0 " + std::to_string(c.from) + " mute 0 0"));
        ASSERT_TRUE(eventually([&] {
            return aboutEqual(strip.barPosition(), onScale(c.from)) &&
                   SendMessageW(strip.bar(), PBM_GETSTATE, 0, 0) == PBST_NORMAL;
        })) << c.keys;
        key(c.keys);
        if (c.level == Half && !c.muted) {
            // Nothing to wait for: a key that does something comes after it and shows it did nothing.
            key("Up");
            EXPECT_TRUE(endpointAt(Half + Tenth)) << c.keys << ": " << endpointNow();
            continue;
        }
        EXPECT_TRUE(endpointAt(c.level, c.muted)) << c.keys << ": " << endpointNow();
    }

    // M again unmutes, the level kept.
    ASSERT_TRUE(endpoint.run("level 0 0.5 mute 0 1"));
    ASSERT_TRUE(eventually([&] { return SendMessageW(strip.bar(), PBM_GETSTATE, 0, 0) != PBST_NORMAL; }));
    key("m");
    EXPECT_TRUE(endpointAt(Half, false)) << endpointNow();
    EXPECT_TRUE(strip.running());
}

// The menu opened from the keyboard lies under the strip's left end, and the keys work in it.
TEST_F(StripKeysE2E, TheMenuKeyAndShiftF10OpenTheMenuAtTheStripWhereTheKeysChoose) {
    StripProgram strip(folder.path());
    const HWND window = start(strip);
    ASSERT_NE(window, nullptr);
    click(Handle);
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == strip.strip(); }));
    move(Away);
    std::vector<HWND> menus;
    const auto menuOpens = [&] { return !(menus = windowsOf(strip.pid(), L"#32768")).empty(); };

    key("Menu");
    ASSERT_TRUE(eventually(menuOpens)) << "the Menu key opened no menu";
    EXPECT_EQ(rectOf(menus.front()).left, rectOf(window).left);
    EXPECT_EQ(rectOf(menus.front()).top, rectOf(window).bottom);
    key("Escape");
    ASSERT_TRUE(eventually([&] { return !menuOpens(); }));
    // The strip keeps the keys once the menu has gone.
    key("Up");
    EXPECT_TRUE(endpointAt(Half + Tenth)) << endpointNow();

    key("shift+F10");
    ASSERT_TRUE(eventually(menuOpens)) << "Shift+F10 opened no menu";
    // Up from no item is the last, "Закрити регулятор"; once more, past the line, "Міні режим".
    key("Up Up Return");
    EXPECT_TRUE(eventually([&] { return rectOf(window).width() == StripLayout::MiniWidth; }))
        << "width " << rectOf(window).width();
    EXPECT_TRUE(strip.running());
}

// ---- The focus mark ------------------------------------------------------------------------

// Once the keyboard is used on the strip a dotted line runs around the bar, one pixel out; nothing
// else of its look changes, and the line goes with the focus.
TEST_F(StripKeysE2E, TheFocusMarkAroundTheBarIsAllThatChangesInTheLook) {
    const Rect area = Rect::fromSize(0, 0, 320, 30);
    const Rgb red{200, 30, 30};
    const Backdrop under(Rect::fromSize(0, 0, 400, 60), RGB(red.r, red.g, red.b));
    StripProgram strip(folder.path());
    ASSERT_NE(start(strip, 1.0), nullptr);
    TypingWindow typing(TypingPlace);
    typeIn(typing);
    ASSERT_TRUE(eventually([&] { return screenshot(area).at(Point{150, 1}) == red; }));
    const Shot before = screenshot(area);

    click(Handle);
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == strip.strip(); }));
    move(Away);
    key("End");  // the keyboard in use; the level, at the top already, stays
    const Rect ring{44, 2, 265, 21};
    const auto onRing = [&](Point p) {
        return p.x >= ring.left && p.x < ring.right && p.y >= ring.top && p.y < ring.bottom &&
               (p.x == ring.left || p.x == ring.right - 1 || p.y == ring.top || p.y == ring.bottom - 1);
    };
    ASSERT_TRUE(eventually([&] {
        return screenshot(area).at(Point{150, 2}) == (Rgb{0, 0, 0});
    })) << "no focus mark above the bar";
    const Shot focused = screenshot(area);
    int dots = 0;
    // The strip's own rows: a tooltip the press on the handle called up may linger below them.
    for (int y = area.top; y < StripLayout::Height; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const Point p{x, y};
            if (onRing(p)) {
                dots += focused.at(p) == (Rgb{0, 0, 0}) ? 1 : 0;
            } else {
                ASSERT_EQ(focused.at(p), before.at(p)) << "changed at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(dots, 200) << "the mark runs all round the bar";

    // The user goes back to the text field: the mark goes with the focus.
    typeIn(typing);
    EXPECT_TRUE(eventually([&] { return screenshot(area).at(Point{150, 2}) == red; })) << "the mark stayed";
}

}  // namespace
