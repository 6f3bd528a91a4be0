/*
 * Checks what the notification icon and its menu do to the strip, with window and tray simulated.
 * Apart from the first test, which builds an icon record directly, the tests start a strip, send
 * it icon messages, menu choices or tray changes, and then read what the simulated window and tray
 * recorded. Starting comes before the first message, and tray or path settings meant to affect the
 * start are made before it. The rule behind many of the checks is that the strip and its icon are
 * not both gone at once.
 */
#include "strip_fixture.h"

#include "tray/tray_icon.h"

TEST(TrayIcon, RecordAndTooltipCutToSixtyThreeCharacters) {
    const auto r = makeTrayIconRecord("Регулятор звуку");
    EXPECT_EQ(r.cbSize, 88u);
    EXPECT_EQ(r.uID, 1u);
    EXPECT_EQ(r.uFlags, 7u);
    EXPECT_EQ(r.uCallbackMessage, 0x464u);
    EXPECT_EQ(r.tip, "Регулятор звуку");

    std::string longTitle;
    // Each letter takes two bytes in UTF-8, so 70 of them make 140 bytes. A cut at 63 characters
    // leaves 126 bytes, while a cut at 63 bytes would split the 32nd letter.
    for (int i = 0; i < 70; ++i) {
        longTitle += "ж";
    }
    const auto cut = makeTrayIconRecord(longTitle);
    EXPECT_EQ(cut.tip.size(), 63u * 2) << "63 two-byte characters, none split";
}

TEST(TrayIconMessage, DispatchOnTheMouseMessage) {
    enum class Effect { None, Title, Show, Menu };
    const struct {
        std::uintptr_t message;
        Effect effect;
    } cases[] = {
        {0x200, Effect::Title}, {0x201, Effect::Show},  {0x202, Effect::Title}, {0x203, Effect::None},
        {0x204, Effect::Title}, {0x205, Effect::Menu},  {0x206, Effect::Title}, {0x207, Effect::Title},
        {0x208, Effect::Title}, {0x209, Effect::Title}, {0x20A, Effect::Title}, {0x20B, Effect::None},
        {0x1FF, Effect::None},  {0, Effect::None},
    };
    for (const auto& c : cases) {
        // A new strip for each message, since a title changed or a strip shown by one case would
        // otherwise carry over into the next.
        Strip s;
        s.start();
        s.choose(MenuItemId::N2);  // hidden, so that a show can be seen
        s.window.cursor = {1200, 790};
        // The 99 differs from the uID of 1 in the record, yet the same effects are expected: the
        // message value alone decides.
        s.form->dispatch(IconMessage{99, c.message});
        const auto what = ::testing::Message() << std::hex << c.message;
        EXPECT_EQ(s.window.title, c.effect == Effect::Title ? "Регулятор звуку 1.1" : "Регулятор звуку")
            << what;
        EXPECT_EQ(s.window.visible, c.effect == Effect::Show) << what;
        // Comparing whole lists checks the number of menus as well as the place: one at the cursor
        // for 0x205, none for the other messages.
        const std::vector<Point> menuAt =
            c.effect == Effect::Menu ? std::vector<Point>{{1200, 790}} : std::vector<Point>{};
        EXPECT_EQ(s.window.popups, menuAt) << what;
    }
}

TEST(TrayIconMessage, ShowingBringsToTheFrontWithoutATaskbarButton) {
    Strip s;
    s.start();
    s.form->dispatch(IconMessage{1, 0x201});  // visible already: only to the front
    EXPECT_EQ(s.window.broughtToFront, 1);
    EXPECT_EQ(s.window.taskbarHidden, 1);
    s.choose(MenuItemId::N2);
    EXPECT_FALSE(s.window.visible);
    // Between the two pairs of checks lie one hide and this one message, so each counter must rise
    // by exactly one, from 1 to 2.
    s.form->dispatch(IconMessage{1, 0x201});
    EXPECT_TRUE(s.window.visible);
    EXPECT_EQ(s.window.broughtToFront, 2);
    EXPECT_EQ(s.window.taskbarHidden, 2) << "every show hides the taskbar button again";
}

TEST(ContextMenu, ItemsInOrderWithTheirStartStates) {
    Strip s;
    s.start();
    const struct {
        MenuItemId id;
        const char* caption;
        bool visible, enabled, checked;
    } expected[] = {
        {MenuItemId::N2, "Згорнути в іконку", true, true, false},
        {MenuItemId::N7, "-", true, true, false},
        {MenuItemId::N3, "Показати іконку", false, true, false},
        {MenuItemId::N1, "Приховати іконку", true, true, false},
        {MenuItemId::N8, "-", true, true, false},
        {MenuItemId::N4, "Захват вікна програми до екрану", true, true, true},
        {MenuItemId::N5, "-", true, true, false},
        {MenuItemId::N9, "Міні режим", true, true, false},
        {MenuItemId::N11, "Повний режим", false, true, false},
        {MenuItemId::N10, "-", true, true, false},
        {MenuItemId::N6, "Закрити регулятор", true, true, false},
    };
    // Order and captions come from the form's own menu, the three states from the window, so both
    // must agree with the table.
    const auto& items = s.form->menu().items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, expected[i].id) << i;
        EXPECT_EQ(items[i].caption, expected[i].caption) << i;
        const auto& shown = s.window.item(expected[i].id);
        EXPECT_EQ(shown.visible, expected[i].visible) << expected[i].caption;
        EXPECT_EQ(shown.enabled, expected[i].enabled) << expected[i].caption;
        EXPECT_EQ(shown.checked, expected[i].checked) << expected[i].caption;
    }
}

TEST(ContextMenu, HidingAndShowingTheIcon) {
    Strip s;
    s.start();
    s.choose(MenuItemId::N2);  // hide the strip first: hiding the icon must bring it back
    // This message gives the strip its longer title, which the tooltip check further down relies
    // on when the icon is added again.
    s.form->dispatch(IconMessage{1, 0x200});
    s.choose(MenuItemId::N1);
    EXPECT_TRUE(s.window.visible) << "never both hidden and without an icon";
    EXPECT_EQ(s.tray.removed.size(), 1u);
    EXPECT_FALSE(s.tray.shown);
    EXPECT_TRUE(std::filesystem::exists(s.settingsFile())) << "hiding the icon saves";
    EXPECT_FALSE(s.window.item(MenuItemId::N1).visible);
    EXPECT_TRUE(s.window.item(MenuItemId::N3).visible);
    EXPECT_FALSE(s.window.item(MenuItemId::N2).enabled) << "no hiding the strip without an icon";

    s.choose(MenuItemId::N3);
    EXPECT_TRUE(s.tray.shown);
    // One add from the start and one from N3. The assertion stops the test before the second entry
    // is read if it is not there.
    ASSERT_EQ(s.tray.added.size(), 2u);
    EXPECT_EQ(s.tray.added[1].tip, "Регулятор звуку 1.1") << "the tooltip is the title when added";
    EXPECT_TRUE(s.window.item(MenuItemId::N1).visible);
    EXPECT_FALSE(s.window.item(MenuItemId::N3).visible);
    EXPECT_TRUE(s.window.item(MenuItemId::N2).enabled);
}

TEST(ContextMenu, HidingTheIconStopsWhenTheSaveFails) {
    Strip s;
    // The folder "gone" is not created here, so the settings file has nowhere to go. The path is
    // set before the start so that the strip runs with it throughout.
    s.profiles.setExecutablePath((s.dir.path() / "gone" / "volume-strip").string());
    s.start();
    s.choose(MenuItemId::N1);
    ASSERT_EQ(s.window.messages.size(), 1u);
    EXPECT_EQ(s.window.messages[0].kind, MessageKind::Error);
    // The save has to come before the removal: when it fails, the icon and the three menu items
    // stay as they were.
    EXPECT_TRUE(s.tray.removed.empty());
    EXPECT_TRUE(s.tray.shown);
    EXPECT_TRUE(s.window.item(MenuItemId::N1).visible);
    EXPECT_FALSE(s.window.item(MenuItemId::N3).visible);
    EXPECT_TRUE(s.window.item(MenuItemId::N2).enabled);
}

TEST(TrayArea, WithoutANotificationAreaTheStripCannotBeHidden) {
    Strip s;
    // Set before the start, so the strip never has an icon on show. N2 is then disabled, but N1
    // stays visible because it follows the user's wish and not the tray's state.
    s.tray.hostRunning = false;
    s.start();
    EXPECT_FALSE(s.window.item(MenuItemId::N2).enabled);
    EXPECT_TRUE(s.window.item(MenuItemId::N1).visible) << "the icon is still wanted";
}

TEST(TrayArea, ATrayThatComesBackGetsTheIconAndAHiddenStripIsNeverLost) {
    Strip s;
    s.start();
    s.choose(MenuItemId::N2);
    ASSERT_FALSE(s.window.visible);

    // The tray host goes away: the strip comes back, and cannot be hidden meanwhile.
    s.tray.hostRunning = false;
    s.tray.shown = false;
    // Changing the simulated tray's fields tells the strip nothing; it reacts only when this event
    // arrives.
    s.form->dispatch(TrayAreaChanged{});
    EXPECT_TRUE(s.window.visible);
    EXPECT_FALSE(s.window.item(MenuItemId::N2).enabled);

    // It returns: the icon is added again and hiding is offered again.
    s.tray.hostRunning = true;
    s.form->dispatch(TrayAreaChanged{});
    EXPECT_TRUE(s.tray.shown);
    EXPECT_TRUE(s.window.item(MenuItemId::N2).enabled);

    // An icon the user hid stays hidden.
    s.choose(MenuItemId::N1);
    // Counted after N1 and with the tray running, so an icon added against the user's choice would
    // show as a higher count.
    const auto added = s.tray.added.size();
    s.form->dispatch(TrayAreaChanged{});
    EXPECT_EQ(s.tray.added.size(), added);
}
