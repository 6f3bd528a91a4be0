// The window system's own parts under Wine: the first show's command, the message boxes and the
// context menu.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "core/menu/context_menu.h"
#include "tests/windows/view_test_support.h"

namespace {

using namespace view_test;
using windows_test::pumpUntil;

// ---- The first show ------------------------------------------------------------------------

TEST(FirstShow, HonoursTheCommandTheProgramWasStartedWith) {
    struct Case {
        const char* what;
        int command;
        bool stripShown;
        bool maximised;
        bool minimised;  // a taskbar button stands for it
    };
    const Case cases[] = {
        {"normal", SW_SHOWNORMAL, true, false, false},
        {"default", SW_SHOWDEFAULT, true, false, false},
        {"maximised", SW_SHOWMAXIMIZED, true, true, false},
        {"minimised without activation", SW_SHOWMINNOACTIVE, false, false, true},
        {"minimised", SW_SHOWMINIMIZED, false, false, true},
    };
    for (const Case& c : cases) {
        Win32WindowSystem window(GetModuleHandleW(nullptr), c.command, AppTitle);
        std::vector<bool> minimised;
        window.setSink([&](const Event& e) {
            if (const auto* m = std::get_if<WindowMinimised>(&e)) {
                minimised.push_back(m->minimised);
            }
        });
        window.setBounds(Rect::fromSize(0, 0, 309, 22));
        window.setVisible(true);
        window.hideTaskbarButton();  // as the core does after every show
        const HWND strip = window.strip().handle();
        EXPECT_EQ(IsWindowVisible(strip) != 0, c.stripShown) << c.what;
        EXPECT_EQ(IsZoomed(strip) != 0, c.maximised) << c.what;
        EXPECT_EQ(window.isMinimised(), c.minimised) << c.what;
        const HWND button = ownWindowOfClass(L"VolumeStripApplication");
        if (!c.minimised) {
            EXPECT_TRUE(!button || !IsWindowVisible(button)) << c.what;
            continue;
        }
        ASSERT_NE(button, nullptr) << c.what;
        EXPECT_TRUE(IsWindowVisible(button) && IsIconic(button)) << c.what;
        EXPECT_EQ(textOf(button), L"Регулятор звуку QX") << c.what;
        EXPECT_TRUE(GetWindowLongW(button, GWL_EXSTYLE) & WS_EX_APPWINDOW) << c.what;

        // Restoring the button brings the strip instead, and the button goes.
        SendMessageW(button, WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_TRUE(pumpUntil([&] { return minimised == std::vector<bool>{true, false}; })) << c.what;
        EXPECT_TRUE(IsWindowVisible(strip)) << c.what;
        EXPECT_FALSE(IsWindowVisible(button)) << c.what;
        EXPECT_FALSE(window.isMinimised()) << c.what;
    }
}

// Minimised by someone else (a program, a "show desktop"), the strip has no taskbar button to come
// back from: the core hears of it, from the loop, and bringing the strip to the front restores it.
TEST_F(ViewTest, AStripSomeoneMinimisedIsToldAndComesBackToTheFront) {
    window.setVisible(true);
    settle();
    ShowWindow(strip(), SW_MINIMIZE);
    EXPECT_TRUE(eventsOf<WindowMinimised>().empty()) << "told inside the call that minimised it";
    const auto told = [&](std::vector<bool> expected) {
        return pumpUntil([&] {
            std::vector<bool> seen;
            for (const WindowMinimised& m : eventsOf<WindowMinimised>()) {
                seen.push_back(m.minimised);
            }
            return seen == expected;
        });
    };
    EXPECT_TRUE(told({true}));
    window.bringToFront();
    EXPECT_FALSE(IsIconic(strip()));
    EXPECT_TRUE(IsWindowVisible(strip()));
    EXPECT_TRUE(told({true, false}));
}

TEST(Boxes, CarryTheTitleTheTextAndTheStopIconAndQuitClosesThem) {
    struct Case {
        MessageKind kind;
        bool icon;
    };
    for (const Case& c : {Case{MessageKind::Error, true}, Case{MessageKind::Plain, false}}) {
        Win32WindowSystem window(GetModuleHandleW(nullptr), SW_SHOWNORMAL, AppTitle);
        window.setBounds(Rect::fromSize(0, 0, 309, 22));
        window.setVisible(true);
        std::wstring caption, text;
        bool owned = false, icon = false;
        whileOpen = [&] {
            ASSERT_EQ(window.openBoxes().size(), 1u);
            const HWND box = window.openBoxes().back();
            caption = textOf(box);
            owned = GetWindow(box, GW_OWNER) == window.strip().handle();
            for (const HWND child : childrenOf(box)) {
                if (classOf(child) == L"Static") {
                    const LONG style = GetWindowLongW(child, GWL_STYLE);
                    if ((style & SS_TYPEMASK) == SS_ICON) {
                        icon =
                            icon || (IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0) != 0);
                    } else if (textOf(child).size() > text.size()) {
                        text = textOf(child);
                    }
                }
            }
            // The program ends while the box is open.
            window.quit();
        };
        const UINT_PTR timer = SetTimer(nullptr, 0, 300, runWhileOpen);
        window.showMessage(AppTitle, "Unable to write to C:\\Програми\\volume-strip.ini.", c.kind);
        KillTimer(nullptr, timer);
        whileOpen = nullptr;
        EXPECT_EQ(caption, L"Регулятор звуку QX");
        EXPECT_EQ(text, L"Unable to write to C:\\Програми\\volume-strip.ini.");
        EXPECT_TRUE(owned);
        EXPECT_EQ(icon, c.icon);
        EXPECT_TRUE(window.openBoxes().empty());
        MSG quit;
        EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "quit() ends the loop";

        // Once the program is ending, no box holds it up.
        const ULONGLONG before = GetTickCount64();
        window.showMessage(AppTitle, "late", MessageKind::Error);
        EXPECT_LT(GetTickCount64() - before, 10000u);
        EXPECT_TRUE(window.openBoxes().empty());
    }
}

// ---- The menu ------------------------------------------------------------------------------

TEST_F(ViewTest, TheMenuHoldsTheVisibleItemsWithTheirStates) {
    ContextMenu model;
    model.setIconShown(true, false);  // the icon is wanted, but no notification area holds it
    model.setMiniMode(true);
    setMenu(model.items());
    const HMENU menu = window.menu().build();
    struct Expected {
        const wchar_t* caption;  // nullptr: a separator
        MenuItemId id;
        UINT state;
    };
    const Expected expected[] = {
        {L"Згорнути в іконку", MenuItemId::HideToIcon, MFS_DISABLED},
        {nullptr, MenuItemId::SeparatorAfterHide, 0},
        {L"Приховати іконку", MenuItemId::HideIcon, 0},
        {nullptr, MenuItemId::SeparatorAfterIcon, 0},
        {L"Захват вікна програми до екрану", MenuItemId::SnapToEdges, MFS_CHECKED},
        {nullptr, MenuItemId::SeparatorAfterSnap, 0},
        {L"Повний режим", MenuItemId::FullMode, 0},
        {nullptr, MenuItemId::SeparatorBeforeClose, 0},
        {L"Закрити регулятор", MenuItemId::Close, 0},
    };
    ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(std::size(expected)));
    for (UINT i = 0; i < std::size(expected); ++i) {
        wchar_t caption[80] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = caption;
        info.cch = 80;
        ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &info)) << i;
        if (!expected[i].caption) {
            EXPECT_TRUE(info.fType & MFT_SEPARATOR) << i;
            continue;
        }
        EXPECT_EQ(std::wstring(caption), expected[i].caption) << i;
        EXPECT_EQ(info.wID, static_cast<UINT>(expected[i].id) + 1) << i;
        EXPECT_EQ(info.fState & (MFS_DISABLED | MFS_CHECKED), expected[i].state) << i;
    }
    DestroyMenu(menu);
}

HWND openMenuWindow() {
    return ownWindowOfClass(L"#32768");
}

TEST_F(ViewTest, TheMenuOpensAtThePointAndTellsTheChoiceAfterwards) {
    const ContextMenu model;
    setMenu(model.items());
    window.setVisible(true);

    // Chosen with the keyboard: the choice comes once the menu has gone, from the loop.
    RECT at{};
    whileOpen = [&] {
        const HWND menu = openMenuWindow();
        ASSERT_NE(menu, nullptr);
        GetWindowRect(menu, &at);
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    };
    UINT_PTR timer = SetTimer(nullptr, 0, 300, runWhileOpen);
    window.popupMenu(Point{200, 150});
    KillTimer(nullptr, timer);
    whileOpen = nullptr;
    EXPECT_EQ(at.left, 200);
    EXPECT_EQ(at.top, 150);
    EXPECT_TRUE(events.empty()) << "told from inside the menu";
    settle();
    ASSERT_EQ(eventsOf<MenuChoice>().size(), 1u);
    EXPECT_EQ(eventsOf<MenuChoice>()[0].item, MenuItemId::HideToIcon);

    // The program ends while the menu is open: it closes, and nothing is chosen.
    events.clear();
    whileOpen = [&] { window.quit(); };
    timer = SetTimer(nullptr, 0, 300, runWhileOpen);
    window.popupMenu(Point{200, 150});
    KillTimer(nullptr, timer);
    whileOpen = nullptr;
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "quit() ends the loop";
    settle();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(openMenuWindow() && IsWindowVisible(openMenuWindow()), false);
}

}  // namespace
