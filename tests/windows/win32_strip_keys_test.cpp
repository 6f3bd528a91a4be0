// The strip window's keyboard under Wine on the test's X server: which keyboard messages are the
// strip's, what it tells the core of them and once only, where a press activates it, where the
// focus stays as the strip changes, and the focus mark it draws on itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "adapters/win32/pictures.h"
#include "adapters/win32/strip_keys.h"
#include "tests/windows/view_test_support.h"

namespace {

using namespace view_test;

// ---- Which messages are the strip's keys ---------------------------------------------------

constexpr LPARAM Repeat = LPARAM{1} << 30;

TEST(StripKeys, EachKeyMessageIsTheStripsOrNotAndARepeatMovesOnlyWhereItSteps) {
    struct Case {
        const char* what;
        UINT message;
        WPARAM key;
        LPARAM lParam;
        HeldModifiers held;
        bool ours;
        std::optional<KeyPress> press;
    };
    const HeldModifiers none{};
    const HeldModifiers shift{true, false, false};
    const HeldModifiers control{false, true, false};
    const HeldModifiers altGr{false, true, true};
    const Case cases[] = {
        {"up", WM_KEYDOWN, VK_UP, 0, none, true, KeyPress{Key::Up}},
        {"up held", WM_KEYDOWN, VK_UP, Repeat, none, true, KeyPress{Key::Up}},
        {"page down held", WM_KEYDOWN, VK_NEXT, Repeat, none, true, KeyPress{Key::PageDown}},
        {"keypad plus", WM_KEYDOWN, VK_ADD, 0, none, true, KeyPress{Key::Plus}},
        {"keypad minus", WM_KEYDOWN, VK_SUBTRACT, 0, none, true, KeyPress{Key::Minus}},
        {"home", WM_KEYDOWN, VK_HOME, 0, none, true, KeyPress{Key::Home}},
        {"end held", WM_KEYDOWN, VK_END, Repeat, none, true, std::nullopt},
        {"digit 7", WM_KEYDOWN, '7', 0, none, true, KeyPress{Key::Digit, 7}},
        {"digit 0 with shift (a French keyboard's)", WM_KEYDOWN, '0', 0, shift, true,
         KeyPress{Key::Digit, 0, true}},
        {"digit held", WM_KEYDOWN, '3', Repeat, none, true, std::nullopt},
        {"keypad digit 9", WM_KEYDOWN, VK_NUMPAD9, 0, none, true, KeyPress{Key::Digit, 9}},
        {"M", WM_KEYDOWN, 'M', 0, none, true, KeyPress{Key::M}},
        {"M held", WM_KEYDOWN, 'M', Repeat, none, true, std::nullopt},
        {"Ctrl+M", WM_KEYDOWN, 'M', 0, control, false, std::nullopt},
        {"Ctrl+Up", WM_KEYDOWN, VK_UP, 0, control, false, std::nullopt},
        {"the Menu key", WM_KEYDOWN, VK_APPS, 0, none, true, KeyPress{Key::Menu}},
        {"Shift+F10", WM_SYSKEYDOWN, VK_F10, 0, shift, true, KeyPress{Key::F10, 0, true}},
        {"F10", WM_SYSKEYDOWN, VK_F10, 0, none, true, KeyPress{Key::F10}},
        {"Alt+F4, the system's", WM_SYSKEYDOWN, VK_F4, 0, HeldModifiers{false, false, true}, false,
         std::nullopt},
        {"Escape", WM_KEYDOWN, VK_ESCAPE, 0, none, true, KeyPress{Key::Escape}},
        {"Tab, the system's", WM_KEYDOWN, VK_TAB, 0, none, false, std::nullopt},
        {"the = key, whose character is what counts", WM_KEYDOWN, VK_OEM_PLUS, 0, shift, false, std::nullopt},
        {"A", WM_KEYDOWN, 'A', 0, none, false, std::nullopt},
        {"+ typed", WM_CHAR, L'+', 0, shift, true, KeyPress{Key::Plus, 0, true}},
        {"- typed with AltGr", WM_CHAR, L'-', 0, altGr, true, KeyPress{Key::Minus}},
        {"+ typed held", WM_CHAR, L'+', Repeat, none, true, KeyPress{Key::Plus}},
        {"a typed", WM_CHAR, L'a', 0, none, false, std::nullopt},
        {"a key up", WM_KEYUP, VK_UP, 0, none, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const StripKey got = stripKeyOf(c.message, c.key, c.lParam, c.held);
        EXPECT_EQ(got.ours, c.ours) << c.what;
        ASSERT_EQ(got.press.has_value(), c.press.has_value()) << c.what;
        if (c.press) {
            EXPECT_EQ(got.press->key, c.press->key) << c.what;
            EXPECT_EQ(got.press->digit, c.press->digit) << c.what;
            EXPECT_EQ(got.press->shift, c.press->shift && c.held.shift) << c.what;
        }
    }
}

// ---- The window ----------------------------------------------------------------------------

// The strip with the keyboard, as a press on its handle leaves it.
void focus(HWND strip) {
    SetForegroundWindow(strip);
    SetFocus(strip);
    settle();
}

TEST_F(ViewTest, TheBarHoldsTheKeysInTheFullStripAndTheStripItselfInTheMiniOne) {
    window.setVisible(true);
    focus(strip());
    EXPECT_EQ(GetFocus(), bar());

    // As the loop's TranslateMessage leaves them: the key, then the character it types with the
    // key's scan code (the 6 of a French keyboard types "-"). The strip takes the key once, as the
    // digit; a character of another key's is a key of its own.
    const LPARAM six = 0x07 << 16, equals = 0x0D << 16;
    PostMessageW(bar(), WM_KEYDOWN, '6', six);
    PostMessageW(bar(), WM_CHAR, L'-', six);
    PostMessageW(bar(), WM_CHAR, L'+', equals);
    settle();
    auto keys = eventsOf<KeyPress>();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key, Key::Digit);
    EXPECT_EQ(keys[0].digit, 6);
    EXPECT_EQ(keys[1].key, Key::Plus);

    // Alt+F4 is the system's still: the window closes, through the core.
    SendMessageW(bar(), WM_SYSKEYDOWN, VK_F4, LPARAM{1} << 29);
    settle();
    EXPECT_EQ(eventsOf<CloseRequest>().size(), 1u) << "Alt+F4 did not close";

    // The mini strip has no bar: the strip keeps the focus, and takes the keys itself.
    layout.setMiniMode(true);
    window.setBounds(Rect::fromSize(0, 0, StripLayout::MiniWidth, 22));
    pushLayout();
    EXPECT_EQ(GetFocus(), strip());
    events.clear();
    PostMessageW(strip(), WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(strip(), WM_KEYDOWN, 'Q', 0);
    settle();
    keys = eventsOf<KeyPress>();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, Key::Down);

    // And back: the bar takes the focus again. (The window manager, which knows nothing of a
    // window activated without it, may have taken the activation back meanwhile.)
    focus(strip());
    ASSERT_EQ(GetFocus(), strip());
    layout.setMiniMode(false);
    window.setBounds(Rect::fromSize(0, 0, StripLayout::FullWidth, 22));
    pushLayout();
    EXPECT_EQ(GetFocus(), bar());
}

// Where the core takes the focus (the handle, the background) a press activates the strip; on a
// picture, the bar or the label it leaves the keyboard where it is. The window manager under Wine
// asks the same, with no place on the strip: the pointer's is taken.
TEST_F(ViewTest, APressActivatesTheStripOnlyWhereTheCoreTakesTheFocus) {
    window.setVisible(true);
    struct Case {
        const char* what;
        Point at;
        bool mini;
        LRESULT answer;
    };
    const Case cases[] = {
        {"the handle", {5, 5}, false, MA_ACTIVATE},   {"the background", {150, 1}, false, MA_ACTIVATE},
        {"Звук +", {276, 12}, false, MA_NOACTIVATE},  {"Звук -", {33, 12}, false, MA_NOACTIVATE},
        {"Закрити", {298, 12}, false, MA_NOACTIVATE}, {"the bar", {150, 11}, false, MA_NOACTIVATE},
        {"the label", {60, 10}, true, MA_NOACTIVATE},
    };
    for (const Case& c : cases) {
        layout.setMiniMode(c.mini);
        window.setBounds(Rect::fromSize(0, 0, c.mini ? StripLayout::MiniWidth : StripLayout::StartWidth, 22));
        pushLayout();
        SetCursorPos(c.at.x, c.at.y);
        for (const LPARAM hit : {MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN), MAKELPARAM(HTMENU, WM_LBUTTONDOWN)}) {
            EXPECT_EQ(SendMessageW(strip(), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(strip()), hit),
                      c.answer)
                << c.what;
        }
    }
    // Through the bar, whose answer is its parent's.
    layout.setMiniMode(false);
    pushLayout();
    SetCursorPos(150, 11);
    EXPECT_EQ(SendMessageW(bar(), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(strip()),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
}

// ---- The focus mark ------------------------------------------------------------------------

std::vector<std::uint32_t> printed(HWND strip, int& width) {
    RECT client{};
    GetClientRect(strip, &client);
    width = client.right;
    std::uint32_t* pixels = nullptr;
    const HBITMAP bitmap = makeBitmap(client.right, client.bottom, pixels);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(strip, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    std::vector<std::uint32_t> result(pixels,
                                      pixels + static_cast<std::size_t>(client.right) * client.bottom);
    for (std::uint32_t& p : result) {
        p &= 0xFFFFFF;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return result;
}

// A dotted line of black one of the core's pixels outside the control, as thick as the system's
// focus rectangles at the scale, shown once the keyboard is used and gone with the focus.
TEST(FocusMark, RunsRoundTheBarOrTheLabelAtTheScaleOnceTheKeyboardIsUsed) {
    struct Case {
        int dpi;
        bool mini;
        std::vector<Point> dots;   // in device pixels: black once marked
        std::vector<Point> clear;  // the key, marked or not
    };
    const Case cases[] = {
        // Between the pictures, where the strip is see-through.
        {96, false, {{150, 2}, {152, 2}, {150, 20}, {200, 20}}, {{151, 2}, {150, 1}, {151, 20}, {150, 21}}},
        {96, true, {{47, 3}, {61, 3}, {60, 18}}, {{60, 3}, {62, 2}, {61, 19}}},
        // Twice the pixels: two rows of dots, two pixels out.
        {192, false, {{150, 4}, {151, 5}, {150, 40}, {151, 41}}, {{151, 4}, {150, 3}, {150, 6}, {150, 42}}},
    };
    for (const Case& c : cases) {
        Win32WindowSystem window{GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE, AppTitle, c.dpi};
        const HWND strip = window.strip().handle();
        ASSERT_NE(strip, nullptr);
        StripLayout layout;
        layout.setMiniMode(c.mini);
        window.setBounds(Rect::fromSize(0, 0, layout.width(), StripLayout::Height));
        window.present(viewOf(layout));
        window.setVisible(true);
        focus(strip);
        int width = 0;
        auto pixels = printed(strip, width);
        const auto at = [&](Point p) { return pixels[static_cast<std::size_t>(p.y) * width + p.x]; };
        // Hidden until a key, where the system hides focus marks from a start with the mouse (Wine
        // keeps no such state: there they show at once).
        const bool hidden = (SendMessageW(strip, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
        for (const Point p : c.dots) {
            EXPECT_EQ(at(p), hidden ? 0x0000FFu : 0u) << c.dpi << " before a key at " << p.x << "," << p.y;
        }

        PostMessageW(GetFocus(), WM_KEYDOWN, VK_END, 0);
        settle();
        pixels = printed(strip, width);
        for (const Point p : c.dots) {
            EXPECT_EQ(at(p), 0u) << c.dpi << (c.mini ? " mini" : "") << " no dot at " << p.x << "," << p.y;
        }
        for (const Point p : c.clear) {
            EXPECT_EQ(at(p), 0x0000FFu)
                << c.dpi << (c.mini ? " mini" : "") << " not the key at " << p.x << "," << p.y;
        }

        SetFocus(nullptr);
        settle();
        pixels = printed(strip, width);
        for (const Point p : c.dots) {
            EXPECT_EQ(at(p), 0x0000FFu) << c.dpi << " the mark stayed at " << p.x << "," << p.y;
        }
    }
}

}  // namespace
