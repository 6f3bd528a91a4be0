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

// showMessage returns only when its box has closed, so the box is examined from a timer callback
// that runs during the call. The findings go into locals and are compared afterwards.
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
            // Compared while the box exists, since its handle means nothing once showMessage has
            // returned.
            owned = GetWindow(box, GW_OWNER) == window.strip().handle();
            for (const HWND child : childrenOf(box)) {
                if (classOf(child) == L"Static") {
                    const LONG style = GetWindowLongW(child, GWL_STYLE);
                    if ((style & SS_TYPEMASK) == SS_ICON) {
                        // A static control of icon type counts only if it is visible and really
                        // holds an icon. An earlier find is kept, so a later empty control cannot
                        // undo it.
                        icon =
                            icon || (IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0) != 0);
                    } else if (textOf(child).size() > text.size()) {
                        // Of the remaining static controls the longest text wins, which passes
                        // over empty or shorter labels.
                        text = textOf(child);
                    }
                }
            }
            // The program ends while the box is open.
            window.quit();
        };
        // With no window given, Windows ignores the id passed in and returns a new one, which
        // KillTimer needs. The callback is dispatched by whichever message loop the thread is
        // running, including that of an open box.
        const UINT_PTR timer = SetTimer(nullptr, 0, 300, runWhileOpen);
        window.showMessage(AppTitle, "Unable to write to C:\\Програми\\volume-strip.ini.", c.kind);
        KillTimer(nullptr, timer);
        // The lambda refers to locals of this round, so it must not outlive them.
        whileOpen = nullptr;
        EXPECT_EQ(caption, L"Регулятор звуку QX");
        EXPECT_EQ(text, L"Unable to write to C:\\Програми\\volume-strip.ini.");
        EXPECT_TRUE(owned);
        EXPECT_EQ(icon, c.icon);
        EXPECT_TRUE(window.openBoxes().empty());
        MSG quit;
        // Also takes the quit message off the queue; left there, it would end the next round's
        // message loop early.
        EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "quit() ends the loop";

        // Once the program is ending, no box holds it up.
        const ULONGLONG before = GetTickCount64();
        // No timer is armed now, so nothing in the test would close a box: the call has to return
        // by itself.
        window.showMessage(AppTitle, "late", MessageKind::Error);
        EXPECT_LT(GetTickCount64() - before, 10000u);
        EXPECT_TRUE(window.openBoxes().empty());
    }
}

// ---- The menu ------------------------------------------------------------------------------

struct ShownItem {
    std::wstring caption;  // empty: a separator
    UINT command = 0;
    UINT state = 0;  // MFS_DISABLED, MFS_CHECKED
    bool oneOfMany = false;
    HMENU submenu = nullptr;
};

std::vector<ShownItem> itemsOf(HMENU menu) {
    std::vector<ShownItem> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t caption[80] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = caption;
        info.cch = 80;
        EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) << i;
        ShownItem item;
        if (!(info.fType & MFT_SEPARATOR)) {
            item = ShownItem{caption, info.wID, info.fState & (MFS_DISABLED | MFS_CHECKED),
                             (info.fType & MFT_RADIOCHECK) != 0, info.hSubMenu};
        }
        items.push_back(item);
    }
    return items;
}

UINT commandOf(MenuItemId id) {
    return static_cast<UINT>(id) + 1;
}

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
    // No volume: mute is there and greyed, and there are no outputs to list.
    const Expected expected[] = {
        {L"Вимкнути звук", MenuItemId::Mute, MFS_DISABLED},
        {nullptr, MenuItemId::SeparatorAfterSound, 0},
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
    const std::vector<ShownItem> items = itemsOf(menu);
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!expected[i].caption) {
            EXPECT_TRUE(items[i].caption.empty()) << i;
            continue;
        }
        EXPECT_EQ(items[i].caption, expected[i].caption) << i;
        EXPECT_EQ(items[i].command, commandOf(expected[i].id)) << i;
        EXPECT_EQ(items[i].state, expected[i].state) << i;
        EXPECT_FALSE(items[i].submenu) << i;
    }
    DestroyMenu(menu);
}

// The outputs are a submenu of one-of-many choices, the current one marked, each with its command
// after the top level's; the submenu's item and the sound settings carry their glyphs. Where the
// system cannot switch, the outputs are greyed and a greyed line says so.
TEST_F(ViewTest, TheOutputsAreASubmenuOfChoicesWithTheCurrentOneMarked) {
    const Outputs three{
        {{"{a}", "Динаміки (Realtek High Definition Audio)"}, {"{b}", "Навушники"}, {"{c}", "HDMI"}},
        "{b}",
        false,
        true};
    struct Case {
        bool switchable;
        std::vector<std::wstring> captions;
        UINT state;  // of every output but the current one
    };
    const Case cases[] = {
        {true, {L"Динаміки (Realtek High Definition Audio)", L"Навушники", L"HDMI"}, 0},
        {false,
         {L"Динаміки (Realtek High Definition Audio)", L"Навушники", L"HDMI", L"Перемикання недоступне"},
         MFS_DISABLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switchable);
        ContextMenu model;
        Outputs outputs = three;
        outputs.switchable = c.switchable;
        model.setVolume(true, true, outputs);
        model.setSoundSettings(true);
        setMenu(model.items());
        const HMENU menu = window.menu().build();
        const std::vector<ShownItem> items = itemsOf(menu);
        ASSERT_GE(items.size(), 4u);
        EXPECT_EQ(items[0].caption, L"Пристрій виводу");
        EXPECT_EQ(items[0].state, 0u);
        EXPECT_EQ(items[1].caption, L"Вимкнути звук");
        EXPECT_EQ(items[1].state, static_cast<UINT>(MFS_CHECKED)) << "muted, and not ticked";
        EXPECT_EQ(items[2].caption, L"Налаштування звуку");
        EXPECT_TRUE(items[3].caption.empty()) << "no separator after the sound items";
        ASSERT_NE(items[0].submenu, nullptr);

        const std::vector<ShownItem> choices = itemsOf(items[0].submenu);
        ASSERT_EQ(choices.size(), c.captions.size());
        for (std::size_t i = 0; i < choices.size(); ++i) {
            EXPECT_EQ(choices[i].caption, c.captions[i]) << i;
            EXPECT_EQ(choices[i].command, StripMenu::FirstChildCommand + i) << i;
            const bool output = i < 3;
            EXPECT_EQ(choices[i].oneOfMany, output) << i;
            const UINT state = i == 1 ? (c.state | MFS_CHECKED) : output ? c.state : MFS_DISABLED;
            EXPECT_EQ(choices[i].state, state) << i;
        }
        // The glyphs, at the size they are drawn for at 100 %; the outputs have none.
        for (const UINT command : {commandOf(MenuItemId::Outputs), commandOf(MenuItemId::SoundSettings)}) {
            MEASUREITEMSTRUCT measured{};
            measured.CtlType = ODT_MENU;
            measured.itemID = command;
            EXPECT_TRUE(SendMessageW(strip(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measured)));
            EXPECT_EQ(measured.itemWidth, static_cast<UINT>(window.strip().scale().toDevice(20))) << command;
            EXPECT_EQ(measured.itemHeight, static_cast<UINT>(window.strip().scale().toDevice(18))) << command;
        }
        MEASUREITEMSTRUCT output{};
        output.CtlType = ODT_MENU;
        output.itemID = StripMenu::FirstChildCommand;
        EXPECT_TRUE(SendMessageW(strip(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&output)));
        EXPECT_EQ(output.itemWidth, 0u);
        DestroyMenu(menu);
    }
}

// Looks for the system window class that Windows uses for popup menus.
HWND openMenuWindow() {
    return ownWindowOfClass(L"#32768");
}

// Chosen with the keyboard, in the menu and in its submenu: the choice comes once the menu has
// gone, from the loop, with the output's key. The outputs presented while the menu is open (one
// came or went) do not change which one the user chose.
TEST_F(ViewTest, TheMenuOpensAtThePointAndTellsTheChoiceAfterwards) {
    ContextMenu model;
    model.setVolume(true, false, Outputs{{{"{a}", "Динаміки"}, {"{b}", "Навушники"}}, "{a}", false, true});
    setMenu(model.items());
    window.setVisible(true);

    struct Case {
        std::vector<WPARAM> keys;
        MenuChoice chosen;
    };
    const Case cases[] = {
        {{VK_DOWN, VK_DOWN, VK_RETURN}, MenuChoice{MenuItemId::Mute, ""}},
        {{VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, MenuChoice{MenuItemId::OutputChoice, "{b}"}},
    };
    for (const Case& c : cases) {
        events.clear();
        RECT at{};
        whileOpen = [&] {
            const HWND menu = openMenuWindow();
            ASSERT_NE(menu, nullptr);
            GetWindowRect(menu, &at);
            // A headset comes while the menu is open: the core presents the list anew.
            ContextMenu later;
            later.setVolume(
                true, false,
                Outputs{
                    {{"{h}", "Гарнітура"}, {"{a}", "Динаміки"}, {"{b}", "Навушники"}}, "{a}", false, true});
            StripView view = shown;
            view.menu = later.items();
            window.present(view);
            for (const WPARAM key : c.keys) {
                PostMessageW(menu, WM_KEYDOWN, key, 0);
            }
        };
        const UINT_PTR timer = SetTimer(nullptr, 0, 300, runWhileOpen);
        window.popupMenu(Point{200, 150});
        KillTimer(nullptr, timer);
        whileOpen = nullptr;
        EXPECT_EQ(at.left, 200);
        EXPECT_EQ(at.top, 150);
        EXPECT_TRUE(events.empty()) << "told from inside the menu";
        settle();
        ASSERT_EQ(eventsOf<MenuChoice>().size(), 1u);
        EXPECT_EQ(eventsOf<MenuChoice>()[0].item, c.chosen.item);
        EXPECT_EQ(eventsOf<MenuChoice>()[0].key, c.chosen.key);
        setMenu(model.items());
    }

    // The program ends while the menu is open: it closes, and nothing is chosen.
    events.clear();
    whileOpen = [&] { window.quit(); };
    const UINT_PTR timer = SetTimer(nullptr, 0, 300, runWhileOpen);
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
