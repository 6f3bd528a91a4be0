#include "strip_fixture.h"

#include "core/volume/volume_choice.h"

TEST(OpenVolume, NoVolumeShowsTheMessageBeforeTheStripAndLeavesTheBarAlone) {
    SimStrip s;
    s.volume.noOutput = true;
    bool visibleDuringMessage = true;
    s.window.onMessage = [&](const auto&) { visibleDuringMessage = s.window.visible; };
    s.start();

    ASSERT_EQ(s.window.messages.size(), 1u);
    EXPECT_EQ(s.window.messages[0].caption, "Регулятор звуку QX");
    EXPECT_EQ(s.window.messages[0].text, "Hемає міксера!!!");
    EXPECT_EQ(s.window.messages[0].kind, MessageKind::Plain);
    EXPECT_FALSE(visibleDuringMessage);
    EXPECT_TRUE(s.window.visible);
    EXPECT_FALSE(s.strip->volumeAvailable());
    EXPECT_FALSE(s.volume.isOpen) << "left open";
    EXPECT_EQ(s.window.view.bar.minimum, 0);
    EXPECT_EQ(s.window.view.bar.maximum, 100);
    EXPECT_EQ(s.window.view.bar.position, 0);

    // Every level command and change report is now ignored.
    s.click(s.centre(ControlId::VolumeUp));
    s.click(s.centre(ControlId::LevelBar));
    s.strip->dispatch(VolumeChanged{50000, false});
    EXPECT_TRUE(s.volume.writes.empty());
    EXPECT_EQ(s.window.view.bar.position, 0);

    // The volume goes on looking for a way until the strip ends, and is closed then, once.
    EXPECT_TRUE(s.volume.looking);
    const int closes = s.volume.closes;
    s.strip->destroy();
    EXPECT_EQ(s.volume.closes, closes + 1);
    EXPECT_FALSE(s.volume.looking);
}

// No volume at start (a sound server that starts after the strip): once it comes, the bar takes
// its range and level, and the strip works it as if it had been there from the start.
TEST(OpenVolume, AVolumeThatComesAfterTheMessageBringsTheBarToLife) {
    // A minimum above the bar's first maximum of 100 loads too.
    const struct {
        std::int32_t minimum, maximum;
        Level level, stepped;
    } cases[] = {{0, 65535, 30000, 36553}, {10000, 110000, 50000, 60000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        SimStrip s;
        s.volume = SimVolume::at(c.minimum, c.maximum, c.level);
        s.volume.noOutput = true;
        s.start();
        ASSERT_EQ(s.window.messages.size(), 1u);

        s.volume.appear();
        EXPECT_FALSE(s.strip->volumeAvailable()) << "a report is handled from the loop, not at once";
        EXPECT_EQ(s.volume.deliver(), 1);
        EXPECT_TRUE(s.strip->volumeAvailable());
        EXPECT_EQ(s.window.view.bar.minimum, c.minimum);
        EXPECT_EQ(s.window.view.bar.maximum, c.maximum);
        EXPECT_EQ(s.window.view.bar.position, static_cast<std::int32_t>(c.level));
        EXPECT_EQ(s.window.messages.size(), 1u);

        // The buttons and the bar write; changes made elsewhere show.
        s.click(s.centre(ControlId::VolumeUp));
        EXPECT_EQ(s.volume.writes, std::vector<Level>{c.stepped});
        s.volume.deliver();
        s.click(s.centre(ControlId::LevelBar));
        ASSERT_EQ(s.volume.writes.size(), 2u);
        EXPECT_NEAR(s.volume.writes[1], (c.minimum + c.maximum) / 2, (c.maximum - c.minimum) / 50);
        s.volume.deliver();
        s.volume.externalChange(c.maximum);
        s.volume.deliver();
        EXPECT_EQ(s.window.view.bar.position, c.maximum);

        const int closes = s.volume.closes;
        s.strip->destroy();
        EXPECT_EQ(s.volume.closes, closes + 1);
    }
}

TEST(OpenVolume, AVolumeThatAnswersLaterIsNoMissingOne) {
    // A sound server still connecting, or stopped: the strip starts at once, without the message,
    // and the bar shows the level when it comes.
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 30000);
    s.volume.lose();
    s.start();
    EXPECT_TRUE(s.window.messages.empty());
    EXPECT_TRUE(s.strip->volumeAvailable());
    EXPECT_EQ(s.window.view.bar.maximum, 65535);
    EXPECT_EQ(s.window.view.bar.position, 0);
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_TRUE(s.volume.writes.empty());

    s.volume.comeBack();
    s.volume.deliver();
    EXPECT_EQ(s.window.view.bar.position, 30000);
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_EQ(s.volume.writes, std::vector<Level>{36553});
}

TEST(OpenVolume, LoadsAnyValidRange) {
    // A minimum above the bar's first maximum of 100, and ranges below zero, load without error.
    const struct {
        std::int32_t minimum, maximum;
        Level level;
    } cases[] = {{0, 65535, 30000}, {500, 1000, 700}, {-100, -10, -50}, {5, 5, 5}};
    for (const auto& c : cases) {
        SimStrip s;
        s.volume = SimVolume::at(c.minimum, c.maximum, c.level);
        s.start();
        EXPECT_TRUE(s.window.messages.empty()) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(s.window.view.bar.minimum, c.minimum);
        EXPECT_EQ(s.window.view.bar.maximum, c.maximum);
        EXPECT_EQ(s.window.view.bar.position, static_cast<std::int32_t>(c.level));
    }
}

TEST(VolumeChanged, BarFollowsChangesMadeElsewhere) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 1000);
    s.start();
    s.volume.externalChange(42000);
    EXPECT_EQ(s.window.view.bar.position, 1000) << "a report is handled from the loop, not at once";
    EXPECT_EQ(s.volume.deliver(), 1);
    EXPECT_EQ(s.window.view.bar.position, 42000);

    // In mini mode and while hidden the bar still follows.
    s.choose(MenuItemId::MiniMode);
    s.choose(MenuItemId::HideToIcon);
    s.volume.externalChange(12345);
    s.volume.deliver();
    EXPECT_EQ(s.strip->bar().position(), 12345);
}

// Minimised, the strip still hears of every change: its first command starts from the level of
// now (a step up from 90% never lowers the volume to 30%), and the icon brings it back.
TEST(VolumeChanged, AMinimisedStripFollowsTheVolumeAndTheIconRestoresIt) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 13107);  // 20%
    s.start();
    s.window.minimised = true;
    s.strip->dispatch(WindowMinimised{true});
    EXPECT_TRUE(s.window.minimised) << "the icon can bring it back";
    s.volume.externalChange(58982);  // 90%, set elsewhere
    s.volume.deliver();
    EXPECT_EQ(s.strip->bar().position(), 58982);

    s.onIcon(IconGesture::Press);
    EXPECT_FALSE(s.window.minimised);
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_EQ(s.volume.writes, std::vector<Level>{65535});
}

// Without a notification area nothing could bring a minimised strip back (it has no taskbar
// entry): it comes back at once, and also when the area it could come back from goes away.
TEST(VolumeChanged, AMinimisedStripWithNoWayBackIsRestored) {
    SimStrip s;
    s.icon.areaRunning = false;
    s.start();
    s.window.minimised = true;
    s.strip->dispatch(WindowMinimised{true});
    EXPECT_FALSE(s.window.minimised);

    SimStrip t;
    t.start();
    t.window.minimised = true;
    t.strip->dispatch(WindowMinimised{true});
    t.icon.areaRunning = false;
    t.icon.shown = false;
    t.strip->dispatch(IconAreaChanged{});
    EXPECT_FALSE(t.window.minimised);
}

TEST(VolumeLost, TheBarKeepsItsLevelUntilTheVolumeIsBackAndThenShowsItsLevel) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 20000);
    s.start();
    s.volume.lose();
    s.volume.deliver();
    EXPECT_EQ(s.window.view.bar.position, 20000);
    EXPECT_TRUE(s.strip->volumeAvailable());

    // A press while it is away moves the bar; the write goes nowhere.
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_EQ(s.window.view.bar.position, 26553);
    EXPECT_TRUE(s.volume.writes.empty());

    s.volume.current = 5000;  // changed while we could not hear of it
    s.volume.comeBack();
    s.volume.deliver();
    EXPECT_EQ(s.window.view.bar.position, 5000);
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_EQ(s.volume.writes, std::vector<Level>{11553});
}

// A way that is preferred (the sound server) and comes while another is in use (ALSA's card,
// there first) takes over: the bar takes its range and level, and writes go to it alone.
TEST(VolumeBack, APreferredWayThatComesLaterTakesOverTheBar) {
    SimStrip s;
    SimVolume server = SimVolume::at(0, 65535, 40000);
    SimVolume card = SimVolume::at(10000, 110000, 50000);
    server.noOutput = true;
    VolumeChoice choice({&server, &card});
    s.strip = std::make_unique<Strip>(
        Ports{s.window, choice, s.settings, s.icon, s.scheduler, s.soundSettings, s.autostart, s.volumeKeys});
    s.strip->create();
    s.strip->show();
    EXPECT_TRUE(s.window.messages.empty());
    EXPECT_EQ(s.window.view.bar.maximum, 110000);
    EXPECT_EQ(s.window.view.bar.position, 50000);

    server.appear();
    server.deliver();
    EXPECT_EQ(choice.chosen(), &server);
    EXPECT_FALSE(card.isOpen);
    EXPECT_EQ(s.window.view.bar.minimum, 0);
    EXPECT_EQ(s.window.view.bar.maximum, 65535);
    EXPECT_EQ(s.window.view.bar.position, 40000);
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_EQ(server.writes, std::vector<Level>{46553});
    EXPECT_TRUE(card.writes.empty());

    s.strip->destroy();
    EXPECT_FALSE(server.isOpen);
}

TEST(VolumeLifecycle, ClosedAtExit) {
    SimStrip s;
    s.start();
    EXPECT_TRUE(s.volume.isOpen);
    s.click(s.centre(ControlId::ClosePicture));
    EXPECT_TRUE(s.window.quitRequested);
    s.strip->destroy();
    EXPECT_FALSE(s.volume.isOpen);
}
