/*
 * Drives a simulated strip through icon gestures, menu choices and notification-area events, and
 * checks what reaches its fake window, icon and settings. Conditions such as a read-only settings
 * file or a missing area are set before start(); the test then acts through onIcon, choose, click
 * or dispatch. The fakes keep running counts and lists, so an expected number covers the test up
 * to that point. One rule ties the icon tests together: the strip may be hidden only while an icon
 * can bring it back.
 */
#include "strip_fixture.h"

TEST(IconInput, WhatEachGestureDoes) {
    enum class Effect { None, Title, Show, Menu };
    using G = IconGesture;
    using B = MouseButton;
    // Left press shows the strip, right release opens the menu and a left double-click does
    // nothing; the other eight rows only switch to the longer title ending in 1.1.
    const struct {
        IconGesture gesture;
        MouseButton button;
        Effect effect;
    } cases[] = {
        {G::Move, B::Left, Effect::Title},         {G::Press, B::Left, Effect::Show},
        {G::Release, B::Left, Effect::Title},      {G::DoubleClick, B::Left, Effect::None},
        {G::Press, B::Right, Effect::Title},       {G::Release, B::Right, Effect::Menu},
        {G::DoubleClick, B::Right, Effect::Title}, {G::Press, B::Middle, Effect::Title},
        {G::Release, B::Middle, Effect::Title},    {G::DoubleClick, B::Middle, Effect::Title},
        {G::Wheel, B::Left, Effect::Title},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.start();
        s.choose(MenuItemId::HideToIcon);  // hidden, so that a show can be seen
        s.window.cursor = {1200, 790};
        s.onIcon(c.gesture, c.button);
        const auto what = ::testing::Message() << "gesture " << static_cast<int>(c.gesture) << ", button "
                                               << static_cast<int>(c.button);
        // Three checks per row, so a gesture that does its own job and another's as well fails:
        // the right release must open one menu, leave the strip hidden and keep the short title.
        EXPECT_EQ(s.window.view.title, c.effect == Effect::Title ? "Регулятор звуку 1.1" : "Регулятор звуку")
            << what;
        EXPECT_EQ(s.window.visible, c.effect == Effect::Show) << what;
        const std::vector<Point> menuAt =
            c.effect == Effect::Menu ? std::vector<Point>{{1200, 790}} : std::vector<Point>{};
        EXPECT_EQ(s.window.popups, menuAt) << what;
    }
}

TEST(IconInput, ShowingBringsToTheFrontWithoutATaskbarButton) {
    SimStrip s;
    s.start();
    s.onIcon(IconGesture::Press);  // visible already: only to the front
    // The counters add up: both go from 1 to 2 across the hide and the press after it, one raise
    // and one hidden button.
    EXPECT_EQ(s.window.broughtToFront, 1);
    EXPECT_EQ(s.window.taskbarHidden, 1);
    s.choose(MenuItemId::HideToIcon);
    EXPECT_FALSE(s.window.visible);
    s.onIcon(IconGesture::Press);
    EXPECT_TRUE(s.window.visible);
    EXPECT_EQ(s.window.broughtToFront, 2);
    EXPECT_EQ(s.window.taskbarHidden, 2) << "every show hides the taskbar button again";
}

TEST(ContextMenu, ItemsInOrderWithTheirStatesWhenItOpens) {
    SimStrip s;
    s.start();
    s.click(s.centre(ControlId::LevelBar), MouseButton::Right);
    // Items that do not apply are still listed, with visible false: ShowIcon while the icon is
    // there, FullMode while the strip is full, Outputs with none listed. They count towards the 17
    // rows.
    const struct {
        MenuItemId id;
        const char* caption;
        bool visible, enabled, checkable, checked;
    } expected[] = {
        {MenuItemId::Outputs, "Пристрій виводу", false, true, false, false},  // no outputs listed
        {MenuItemId::Mute, "Вимкнути звук", true, true, true, false},
        {MenuItemId::SoundSettings, "Налаштування звуку", true, true, false, false},
        {MenuItemId::SeparatorAfterSound, "-", true, true, false, false},
        {MenuItemId::HideToIcon, "Згорнути в іконку", true, true, false, false},
        {MenuItemId::SeparatorAfterHide, "-", true, true, false, false},
        {MenuItemId::ShowIcon, "Показати іконку", false, true, false, false},
        {MenuItemId::HideIcon, "Приховати іконку", true, true, false, false},
        {MenuItemId::SeparatorAfterIcon, "-", true, true, false, false},
        {MenuItemId::SnapToEdges, "Захват вікна програми до екрану", true, true, true, true},
        {MenuItemId::StartWithSession, "Запускати разом із системою", true, true, true, false},
        {MenuItemId::VolumeKeys, "Клавіші гучності", true, true, true, false},
        {MenuItemId::SeparatorAfterSnap, "-", true, true, false, false},
        {MenuItemId::MiniMode, "Міні режим", true, true, false, false},
        {MenuItemId::FullMode, "Повний режим", false, true, false, false},
        {MenuItemId::SeparatorBeforeClose, "-", true, true, false, false},
        {MenuItemId::Close, "Закрити регулятор", true, true, false, false},
    };
    const auto& items = s.window.view.menu;
    // Stops the test on a mismatch, because the loop runs to the menu's own size and a longer menu
    // would read past the end of expected.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, expected[i].id) << i;
        const auto& shown = items[i];
        EXPECT_EQ(shown.caption, expected[i].caption) << i;
        EXPECT_EQ(shown.checkable, expected[i].checkable) << expected[i].caption;
        EXPECT_EQ(shown.visible, expected[i].visible) << expected[i].caption;
        EXPECT_EQ(shown.enabled, expected[i].enabled) << expected[i].caption;
        EXPECT_EQ(shown.checked, expected[i].checked) << expected[i].caption;
    }
}

// The menu runs modally: whatever asks for it while it is open (the strip's own right-click, the
// icon's, a host's call) opens no second one inside it; once it has closed, it opens again.
TEST(ContextMenu, OneMenuAtATime) {
    SimStrip s;
    s.start();
    int requests = 0;
    // Runs while the menu is open and stands in for input arriving during its modal loop.
    s.window.onPopup = [&] {
        // The counter is shared by nested calls: should a request open a menu inside this one, the
        // hook would run again, and the limit of 9 still ends it.
        while (requests < 9) {
            if (requests++ % 2 == 0) {
                s.click(s.centre(ControlId::LevelBar), MouseButton::Right);
            } else {
                s.onIcon(IconGesture::Release, MouseButton::Right);
            }
        }
    };
    s.onIcon(IconGesture::Release, MouseButton::Right);
    EXPECT_EQ(s.window.popups.size(), 1u);
    // Shows that the hook really ran; without it a single popup would prove nothing.
    EXPECT_EQ(requests, 9);

    s.window.onPopup = nullptr;
    s.click(s.centre(ControlId::LevelBar), MouseButton::Right);
    s.onIcon(IconGesture::Release, MouseButton::Right);
    EXPECT_EQ(s.window.popups.size(), 3u) << "a menu that has closed opens again";
}

TEST(ContextMenu, HidingAndShowingTheIcon) {
    SimStrip s;
    s.start();
    s.choose(MenuItemId::HideToIcon);  // hide the strip first: hiding the icon must bring it back
    // Puts the 1.1 title in place, which the tooltip check further down depends on.
    s.onIcon(IconGesture::Move);
    s.choose(MenuItemId::HideIcon);
    EXPECT_TRUE(s.window.visible) << "never both hidden and without an icon";
    EXPECT_EQ(s.icon.hides, 1);
    EXPECT_FALSE(s.icon.shown);
    EXPECT_TRUE(s.hasSettings()) << "hiding the icon saves";
    EXPECT_FALSE(s.window.item(MenuItemId::HideIcon).visible);
    EXPECT_TRUE(s.window.item(MenuItemId::ShowIcon).visible);
    EXPECT_FALSE(s.window.item(MenuItemId::HideToIcon).enabled) << "no hiding the strip without an icon";

    s.choose(MenuItemId::ShowIcon);
    EXPECT_TRUE(s.icon.shown);
    ASSERT_EQ(s.icon.shows.size(), 2u);
    EXPECT_EQ(s.icon.shows[1], "Регулятор звуку 1.1") << "the tooltip is the title when added";
    EXPECT_TRUE(s.window.item(MenuItemId::HideIcon).visible);
    EXPECT_FALSE(s.window.item(MenuItemId::ShowIcon).visible);
    EXPECT_TRUE(s.window.item(MenuItemId::HideToIcon).enabled);
}

TEST(ContextMenu, HidingTheIconStopsWhenTheSaveFails) {
    SimStrip s;
    // Hiding the icon saves the settings, so a read-only file makes that step fail.
    s.settings.readOnly.insert(SimStrip::SettingsFile);
    s.start();
    s.choose(MenuItemId::HideIcon);
    ASSERT_EQ(s.window.messages.size(), 1u);
    EXPECT_EQ(s.window.messages[0].kind, MessageKind::Error);
    // Zero hides means the save is tried before the icon is touched, so nothing has to be put
    // back.
    EXPECT_EQ(s.icon.hides, 0);
    EXPECT_TRUE(s.icon.shown);
    EXPECT_TRUE(s.window.item(MenuItemId::HideIcon).visible);
    EXPECT_FALSE(s.window.item(MenuItemId::ShowIcon).visible);
    EXPECT_TRUE(s.window.item(MenuItemId::HideToIcon).enabled);
}

TEST(IconArea, WithoutANotificationAreaTheStripCannotBeHidden) {
    SimStrip s;
    s.icon.areaRunning = false;
    s.start();
    // Two separate questions: HideToIcon needs a running area, while HideIcon follows what the
    // user wants and stays on offer.
    EXPECT_FALSE(s.window.item(MenuItemId::HideToIcon).enabled);
    EXPECT_TRUE(s.window.item(MenuItemId::HideIcon).visible) << "the icon is still wanted";
}

TEST(IconArea, ATrayThatComesBackGetsTheIconAndAHiddenStripIsNeverLost) {
    SimStrip s;
    s.start();
    s.choose(MenuItemId::HideToIcon);
    ASSERT_FALSE(s.window.visible);

    // The tray host goes away: the strip comes back, and cannot be hidden meanwhile.
    s.icon.areaRunning = false;
    // Cleared by hand, as a host that goes away takes the icon with it. The later check can then
    // tell that the icon was added anew.
    s.icon.shown = false;
    // The same event reports loss and return; areaRunning, set beforehand, tells the two apart.
    s.strip->dispatch(IconAreaChanged{});
    EXPECT_TRUE(s.window.visible);
    EXPECT_FALSE(s.window.item(MenuItemId::HideToIcon).enabled);

    // It returns: the icon is added again and hiding is offered again.
    s.icon.areaRunning = true;
    s.strip->dispatch(IconAreaChanged{});
    EXPECT_TRUE(s.icon.shown);
    EXPECT_TRUE(s.window.item(MenuItemId::HideToIcon).enabled);

    // An icon the user hid stays hidden.
    s.choose(MenuItemId::HideIcon);
    // Counted after the hide, so the comparison sees only what the next event adds.
    const auto added = s.icon.shows.size();
    s.strip->dispatch(IconAreaChanged{});
    EXPECT_EQ(s.icon.shows.size(), added);
}
