// The strip without the mouse: its keys, the keyboard's volume keys, and a screen reader's presses.
#include "tests/unit/strip_fixture.h"

// Every key the strip takes, from a level in the middle of the range.
TEST(Keys, EachKeyDoesWhatItsButtonOrItsLevelDoes) {
    const struct {
        KeyPress key;
        std::optional<Level> written;  // the level written, if any
        bool muted;
    } cases[] = {
        {{Key::Up}, 36553, false},       {{Key::Right}, 36553, false},   {{Key::PageUp}, 36553, false},
        {{Key::Plus}, 36553, false},     {{Key::Down}, 23447, false},    {{Key::Left}, 23447, false},
        {{Key::PageDown}, 23447, false}, {{Key::Minus}, 23447, false},   {{Key::Home}, 0, false},
        {{Key::End}, 65535, false},      {{Key::Digit, 0}, 0, false},    {{Key::Digit, 7}, 45874, false},
        {{Key::Digit, 9}, 58981, false}, {{Key::M}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.volume = SimVolume::at(0, 65535, 30000);
        s.start();
        s.strip->dispatch(c.key);
        const auto what = ::testing::Message() << static_cast<int>(c.key.key) << " " << c.key.digit;
        if (c.written) {
            EXPECT_EQ(s.volume.writes, std::vector<Level>{*c.written}) << what;
        } else {
            EXPECT_TRUE(s.volume.writes.empty()) << what;
        }
        EXPECT_EQ(s.volume.isMuted, c.muted) << what;
    }
}

// 0 is the range's bottom and falls under the silence rule, as any level does.
TEST(Keys, ZeroIsSilenceAndAnyLevelUnmutes) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 30000);
    s.volume.isMuted = true;
    s.start();
    s.strip->dispatch(KeyPress{Key::Digit, 3});
    EXPECT_EQ(s.volume.writes, std::vector<Level>{19660});
    EXPECT_FALSE(s.volume.isMuted);
    s.strip->dispatch(KeyPress{Key::Digit, 0});
    EXPECT_EQ(s.volume.writes.back(), 0);
}

// The menu key and Shift+F10 open the menu at the strip, not at the pointer; F10 alone does nothing;
// Escape hands the keyboard back; a press on the handle or the background takes it.
TEST(Keys, TheMenuKeysOpenTheMenuAtTheStripAndEscapeGivesTheFocusBack) {
    SimStrip s;
    s.writeSettings("[Розміщення]\r\nTop=300\r\nLeft=200\r\n[Стан]\r\nSnap=0\r\n");
    s.start();
    s.window.cursor = {900, 900};
    s.strip->dispatch(KeyPress{Key::Menu});
    s.strip->dispatch(KeyPress{Key::F10, 0, false});
    s.strip->dispatch(KeyPress{Key::F10, 0, true});
    EXPECT_EQ(s.window.popups, (std::vector<Point>{{200, 322}, {200, 322}}));
    s.strip->dispatch(KeyPress{Key::Escape});
    EXPECT_EQ(s.window.focusGivenBack, 1);

    s.strip->dispatch(MousePress{s.centre(ControlId::MoveHandle), MouseButton::Left, false});
    s.strip->dispatch(MouseRelease{s.centre(ControlId::MoveHandle), MouseButton::Left});
    EXPECT_EQ(s.window.focusTaken, 1);
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_EQ(s.window.focusTaken, 1) << "a picture's click leaves the keyboard where it is";
}

// A screen reader presses the buttons as a click does: the handle takes the keyboard, as a press
// on it does, and moves nothing; the bar has nothing to press.
TEST(ScreenReader, PressingAButtonDoesWhatItsClickDoes) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 30000);
    s.start();
    s.strip->dispatch(ControlActivated{ControlId::VolumeUp});
    s.strip->dispatch(ControlActivated{ControlId::VolumeDown});
    s.strip->dispatch(ControlActivated{ControlId::LevelBar});
    EXPECT_EQ(s.window.focusTaken, 0);
    s.strip->dispatch(ControlActivated{ControlId::MoveHandle});
    EXPECT_EQ(s.window.focusTaken, 1);
    EXPECT_EQ(s.volume.writes, (std::vector<Level>{36553, 30000}));
    s.strip->dispatch(ControlActivated{ControlId::ClosePicture});
    EXPECT_TRUE(s.window.quitRequested);
}

// Off by default; taken when asked for and saved; each press a notch of the wheel; hidden to the
// icon, the strip shows itself for a moment and hides again.
TEST(VolumeKeys, TakenWhenAskedSavedAndEachPressANotch) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 30000);
    s.start();
    EXPECT_TRUE(s.volumeKeys.takes.empty()) << "off by default";
    EXPECT_FALSE(s.window.item(MenuItemId::VolumeKeys).checked);
    s.choose(MenuItemId::VolumeKeys);
    EXPECT_EQ(s.volumeKeys.takes, std::vector<bool>{true});
    EXPECT_TRUE(s.window.item(MenuItemId::VolumeKeys).checked);

    s.strip->dispatch(VolumeKey{VolumeKeyKind::Raise});
    s.strip->dispatch(VolumeKey{VolumeKeyKind::Lower});
    s.strip->dispatch(VolumeKey{VolumeKeyKind::Mute});
    EXPECT_EQ(s.volume.writes, (std::vector<Level>{33276, 30000}));
    EXPECT_TRUE(s.volume.isMuted);

    s.choose(MenuItemId::HideToIcon);
    s.strip->dispatch(VolumeKey{VolumeKeyKind::Raise});
    EXPECT_TRUE(s.window.visible) << "its own on-screen display";
    EXPECT_FALSE(s.volume.isMuted) << "a level command unmutes";
    ASSERT_EQ(s.scheduler.calls.size(), 1u);
    EXPECT_EQ(s.scheduler.calls[0].delay, VolumeKeyShowing);
    s.strip->dispatch(VolumeKey{VolumeKeyKind::Raise});  // a second press keeps it up
    s.scheduler.runAll();
    EXPECT_FALSE(s.window.visible);

    s.click(s.centre(ControlId::ClosePicture));
    EXPECT_NE(s.storedSettings().find("[Стан]\r\nSnap=1\r\nVolumeKeys=1\r\n"), std::string::npos)
        << s.storedSettings();
}

// Another program holds the keys: the item is offered but cannot be ticked, and says why; a start
// that finds them held says so once, on standard error, never in a box. Where the platform handles
// them itself there is no item at all.
TEST(VolumeKeys, HeldElsewhereTheItemSaysWhyAndAbsentThereIsNone) {
    SimStrip s;
    s.writeSettings("[Стан]\r\nVolumeKeys=1\r\n");
    s.volumeKeys.now = {VolumeKeys::Availability::Held, "xfce4-volumed holds them"};
    s.start();
    EXPECT_TRUE(s.window.messages.empty());
    ASSERT_EQ(s.window.errors.size(), 1u);
    EXPECT_NE(s.window.errors[0].find("xfce4-volumed holds them"), std::string::npos);
    s.choose(MenuItemId::VolumeKeys);  // given up
    s.click(s.centre(ControlId::LevelBar), MouseButton::Right);
    const MenuItemView& item = s.window.item(MenuItemId::VolumeKeys);
    EXPECT_TRUE(item.visible);
    EXPECT_FALSE(item.enabled);
    EXPECT_EQ(item.hint, "Клавіші гучності вже використовує інша програма");

    SimStrip t;
    t.writeSettings("[Стан]\r\nVolumeKeys=1\r\n");
    t.volumeKeys.now = {VolumeKeys::Availability::Absent, ""};
    t.start();
    t.click(t.centre(ControlId::LevelBar), MouseButton::Right);
    EXPECT_FALSE(t.window.item(MenuItemId::VolumeKeys).visible);
    EXPECT_TRUE(t.volumeKeys.takes.empty());
    EXPECT_TRUE(t.window.errors.empty());
}
