// The menu's sound items (the outputs, mute, the sound settings), starting with the session, and a
// second start of the program.
#include "tests/unit/strip_fixture.h"

namespace {

const Outputs TwoSinks{{{"speakers", "Динаміки"}, {"headset", "Гарнітура"}}, "speakers", false, true};

const MenuItemView* child(const MenuItemView& list, const std::string& key) {
    for (const MenuItemView& c : list.children) {
        if (c.key == key) {
            return &c;
        }
    }
    return nullptr;
}

}  // namespace

// The outputs by their names, the current one ticked; a choice goes to the volume, and the list and
// the icon's tooltip follow what the system reports, also for outputs that come and go.
TEST(Outputs, TheListFollowsTheSystemAndAChoiceGoesToTheVolume) {
    SimStrip s;
    s.volume.outputList = TwoSinks;
    s.start();
    ASSERT_TRUE(s.window.item(MenuItemId::Outputs).visible);
    const MenuItemView& list = s.window.item(MenuItemId::Outputs);
    ASSERT_EQ(list.children.size(), 2u);
    EXPECT_EQ(list.children[0].caption, "Динаміки");
    EXPECT_TRUE(child(list, "speakers")->checked);
    EXPECT_FALSE(child(list, "headset")->checked);
    EXPECT_EQ(s.icon.shows.back(), "Регулятор звуку\nДинаміки");

    s.strip->dispatch(MenuChoice{MenuItemId::OutputChoice, "headset"});
    EXPECT_EQ(s.volume.chosen, std::vector<std::string>{"headset"});
    s.volume.deliver();
    EXPECT_TRUE(child(s.window.item(MenuItemId::Outputs), "headset")->checked);
    EXPECT_EQ(s.icon.shows.back(), "Регулятор звуку\nГарнітура");

    // An HDMI screen comes, the headset goes.
    s.volume.externalOutputs({{{"speakers", "Динаміки"}, {"hdmi", "HDMI"}}, "speakers", false, true});
    s.volume.deliver();
    const MenuItemView& now = s.window.item(MenuItemId::Outputs);
    EXPECT_NE(child(now, "hdmi"), nullptr);
    EXPECT_EQ(child(now, "headset"), nullptr);
    EXPECT_TRUE(child(now, "speakers")->checked);

    // Nothing was kept: the system's default is the system's to keep.
    s.click(s.centre(ControlId::ClosePicture));
    EXPECT_EQ(s.storedSettings().find("Output"), std::string::npos);
}

// Where the system has no default output to set (ALSA alone), the program keeps the choice itself,
// beside the place; where it cannot switch at all, the list says so and chooses nothing.
TEST(Outputs, AChoiceTheProgramKeepsIsSavedAndOneThatCannotBeMadeIsShownSo) {
    SimStrip s;
    s.writeSettings("[Розміщення]\r\nTop=10\r\nLeft=20\r\n");
    Outputs cards = TwoSinks;
    cards.kept = true;
    s.volume.outputList = cards;
    s.start();
    s.strip->dispatch(MenuChoice{MenuItemId::OutputChoice, "headset"});
    s.click(s.centre(ControlId::ClosePicture));
    EXPECT_EQ(s.storedSettings(),
              "[Розміщення]\r\nTop=10\r\nLeft=20\r\n[Стан]\r\nSnap=1\r\nOutput=headset\r\n");

    SimStrip t;
    t.writeSettings("[Стан]\r\nOutput=headset\r\n");
    t.start();
    t.click(t.centre(ControlId::ClosePicture));
    EXPECT_NE(t.storedSettings().find("Output=headset"), std::string::npos) << "a kept choice is kept";

    SimStrip u;
    Outputs fixed = TwoSinks;
    fixed.switchable = false;
    u.volume.outputList = fixed;
    u.start();
    const MenuItemView& list = u.window.item(MenuItemId::Outputs);
    ASSERT_EQ(list.children.size(), 3u);
    EXPECT_FALSE(list.children[0].enabled);
    EXPECT_EQ(list.children[2].caption, "Перемикання недоступне");
    EXPECT_FALSE(list.children[2].enabled);
}

// The output kept in the settings is handed back to the volume at start, and again when it comes
// back among the outputs; a system that keeps its own default keeps it, and the key stays.
TEST(Outputs, TheOutputKeptIsTakenAtStartAndWhenItComesBack) {
    Outputs cards = TwoSinks;
    cards.kept = true;
    SimStrip s;
    s.writeSettings("[Стан]\r\nOutput=headset\r\n");
    s.volume.outputList = cards;
    s.start();
    EXPECT_EQ(s.volume.chosen, std::vector<std::string>{"headset"});
    s.volume.deliver();
    EXPECT_EQ(s.icon.shows.back(), "Регулятор звуку\nГарнітура");

    // Unplugged, the volume falls back on another; plugged in again, it is taken again.
    s.volume.externalOutputs({{{"speakers", "Динаміки"}}, "speakers", true, true});
    s.volume.deliver();
    EXPECT_EQ(s.volume.chosen.size(), 1u);
    s.volume.externalOutputs({cards.list, "speakers", true, true});
    s.volume.deliver();
    EXPECT_EQ(s.volume.chosen, (std::vector<std::string>{"headset", "headset"}));

    SimStrip later;  // no volume at start: taken once it comes
    later.writeSettings("[Стан]\r\nOutput=headset\r\n");
    later.volume.outputList = cards;
    later.volume.noOutput = true;
    later.start();
    EXPECT_TRUE(later.volume.chosen.empty());
    later.volume.appear();
    later.volume.deliver();
    EXPECT_EQ(later.volume.chosen, std::vector<std::string>{"headset"});

    SimStrip server;  // the system's own default
    server.writeSettings("[Стан]\r\nOutput=headset\r\n");
    server.volume.outputList = TwoSinks;
    server.start();
    server.volume.deliver();
    EXPECT_TRUE(server.volume.chosen.empty());
    server.click(server.centre(ControlId::ClosePicture));
    EXPECT_NE(server.storedSettings().find("Output=headset"), std::string::npos);
}

// Mute is ticked while the output is muted, whoever muted it, and its choice mutes or unmutes.
TEST(Mute, TheItemFollowsTheOutputAndTogglesIt) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 30000);
    s.start();
    EXPECT_FALSE(s.window.item(MenuItemId::Mute).checked);
    s.choose(MenuItemId::Mute);
    EXPECT_EQ(s.volume.mutes, 1);
    EXPECT_TRUE(s.window.item(MenuItemId::Mute).checked);
    EXPECT_TRUE(s.window.view.bar.muted);
    s.volume.deliver();
    s.choose(MenuItemId::Mute);
    EXPECT_EQ(s.volume.unmutes, 1);
    EXPECT_FALSE(s.window.item(MenuItemId::Mute).checked);

    s.volume.externalMute(true);
    s.volume.deliver();
    EXPECT_TRUE(s.window.item(MenuItemId::Mute).checked) << "muted elsewhere";
    EXPECT_TRUE(s.volume.writes.empty()) << "the level is kept";

    SimStrip none;
    none.volume.noOutput = true;
    none.start();
    EXPECT_FALSE(none.window.item(MenuItemId::Mute).enabled) << "nothing to mute";
}

// Asked when the menu opens: an item for what is there, none for what is not.
TEST(MenuItems, SoundSettingsAndTheSessionStartAreAskedWhenTheMenuOpens) {
    SimStrip s;
    s.soundSettings.there = false;
    s.autostart.isOffered = false;
    s.start();
    s.click(s.centre(ControlId::LevelBar), MouseButton::Right);
    EXPECT_FALSE(s.window.item(MenuItemId::SoundSettings).visible);
    EXPECT_FALSE(s.window.item(MenuItemId::StartWithSession).visible);

    s.soundSettings.there = true;
    s.autostart.isOffered = true;
    s.autostart.on = true;  // an entry the user made by hand
    s.click(s.centre(ControlId::LevelBar), MouseButton::Right);
    EXPECT_TRUE(s.window.item(MenuItemId::SoundSettings).visible);
    EXPECT_TRUE(s.window.item(MenuItemId::StartWithSession).checked);

    s.choose(MenuItemId::SoundSettings);
    EXPECT_EQ(s.soundSettings.opens, 1);
    s.choose(MenuItemId::StartWithSession);
    EXPECT_FALSE(s.autostart.on);
    s.choose(MenuItemId::StartWithSession);
    EXPECT_TRUE(s.autostart.on);

    // A refusal is shown as any failure is, and the strip goes on.
    s.autostart.refuse = true;
    s.choose(MenuItemId::StartWithSession);
    ASSERT_EQ(s.window.messages.size(), 1u);
    EXPECT_EQ(s.window.messages[0].kind, MessageKind::Error);
    EXPECT_FALSE(s.window.quitRequested);
}

// A host that draws the icon's menu itself has the items from the start, and asks again, as the
// strip's own menu does, each time it opens it.
TEST(MenuItems, AHostsMenuHasThemFromTheStartAndAsksAgainAsItOpens) {
    SimStrip s;
    s.autostart.on = true;
    s.start();
    EXPECT_TRUE(s.window.item(MenuItemId::SoundSettings).visible);
    EXPECT_TRUE(s.window.item(MenuItemId::StartWithSession).checked);

    s.autostart.on = false;  // the entry removed by hand
    s.soundSettings.there = false;
    s.strip->dispatch(MenuOpening{});
    EXPECT_FALSE(s.window.item(MenuItemId::StartWithSession).checked);
    EXPECT_FALSE(s.window.item(MenuItemId::SoundSettings).visible);
    EXPECT_TRUE(s.window.popups.empty()) << "the host opens its own";
}

// Started again, the one strip there is comes forward, hidden to its icon or minimised.
TEST(ShowRequest, TheStripShowsItselfAndComesToTheFront) {
    SimStrip s;
    s.start();
    s.choose(MenuItemId::HideToIcon);
    ASSERT_FALSE(s.window.visible);
    s.strip->dispatch(ShowRequest{});
    EXPECT_TRUE(s.window.visible);
    s.window.minimised = true;
    const int fronts = s.window.broughtToFront;
    s.strip->dispatch(ShowRequest{});
    EXPECT_FALSE(s.window.minimised);
    EXPECT_EQ(s.window.broughtToFront, fronts + 1);
}
