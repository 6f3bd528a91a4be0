#include "strip_fixture.h"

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
    EXPECT_EQ(s.window.barMinimum, 0);
    EXPECT_EQ(s.window.barMaximum, 100);
    EXPECT_EQ(s.window.barPosition, 0);

    // Every level command and change report is now ignored.
    s.click(s.centre(ControlId::VolumeUp));
    s.click(s.centre(ControlId::LevelBar));
    s.strip->dispatch(VolumeChanged{50000, false});
    EXPECT_TRUE(s.volume.writes.empty());
    EXPECT_EQ(s.window.barPosition, 0);

    // No close of a volume that was never found.
    const int closes = s.volume.closes;
    s.strip->destroy();
    EXPECT_EQ(s.volume.closes, closes);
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
    EXPECT_EQ(s.window.barMaximum, 65535);
    EXPECT_EQ(s.window.barPosition, 0);
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_TRUE(s.volume.writes.empty());

    s.volume.comeBack();
    s.volume.deliver();
    EXPECT_EQ(s.window.barPosition, 30000);
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_EQ(s.volume.writes, std::vector<std::uint32_t>{36553});
}

TEST(OpenVolume, LoadsAnyValidRange) {
    // A minimum above the bar's first maximum of 100, and ranges below zero, load without error.
    const struct {
        std::int32_t minimum, maximum;
        std::uint32_t level;
    } cases[] = {
        {0, 65535, 30000}, {500, 1000, 700}, {-100, -10, static_cast<std::uint32_t>(-50)}, {5, 5, 5}};
    for (const auto& c : cases) {
        SimStrip s;
        s.volume = SimVolume::at(c.minimum, c.maximum, c.level);
        s.start();
        EXPECT_TRUE(s.window.messages.empty()) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(s.window.barMinimum, c.minimum);
        EXPECT_EQ(s.window.barMaximum, c.maximum);
        EXPECT_EQ(s.window.barPosition, static_cast<std::int32_t>(c.level));
    }
}

TEST(VolumeChanged, BarFollowsChangesMadeElsewhere) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 1000);
    s.start();
    s.volume.externalChange(42000);
    EXPECT_EQ(s.window.barPosition, 1000) << "a report is handled from the loop, not at once";
    EXPECT_EQ(s.volume.deliver(), 1);
    EXPECT_EQ(s.window.barPosition, 42000);

    // In mini mode and while hidden the bar still follows.
    s.choose(MenuItemId::MiniMode);
    s.choose(MenuItemId::HideToIcon);
    s.volume.externalChange(12345);
    s.volume.deliver();
    EXPECT_EQ(s.strip->bar().position(), 12345);

    // Minimised: reports are ignored, and nothing is re-read on restore.
    s.window.minimised = true;
    s.volume.externalChange(600);
    s.volume.deliver();
    s.window.minimised = false;
    EXPECT_EQ(s.strip->bar().position(), 12345);
}

TEST(VolumeLost, TheBarKeepsItsLevelUntilTheVolumeIsBackAndThenShowsItsLevel) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 20000);
    s.start();
    s.volume.lose();
    s.volume.deliver();
    EXPECT_EQ(s.window.barPosition, 20000);
    EXPECT_TRUE(s.strip->volumeAvailable());

    // A press while it is away moves the bar; the write goes nowhere.
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_EQ(s.window.barPosition, 26553);
    EXPECT_TRUE(s.volume.writes.empty());

    s.volume.current = 5000;  // changed while we could not hear of it
    s.volume.comeBack();
    s.volume.deliver();
    EXPECT_EQ(s.window.barPosition, 5000);
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_EQ(s.volume.writes, std::vector<std::uint32_t>{11553});
}

TEST(VolumeLifecycle, ClosedAtExitOnlyWhenFound) {
    SimStrip s;
    s.start();
    EXPECT_TRUE(s.volume.isOpen);
    s.click(s.centre(ControlId::ClosePicture));
    EXPECT_TRUE(s.window.quitRequested);
    s.strip->destroy();
    EXPECT_FALSE(s.volume.isOpen);
}
