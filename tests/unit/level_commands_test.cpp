#include "strip_fixture.h"
#include "core/volume/level_commands.h"

namespace {

enum class Command { Up, Down };

}  // namespace

TEST(StepCommands, MoveByATenthClampAndSilenceAtTheThreshold) {
    const std::optional<Level> none;
    const struct {
        std::int32_t minimum, maximum;
        Level level;
        Command command;
        int position;  // the bar right after the click
        std::optional<Level> written;
    } cases[] = {
        {0, 65535, 0, Command::Up, 6553, 6553},
        {0, 65535, 65530, Command::Up, 65535, 65535},
        {0, 65535, 10000, Command::Down, 3447, 0},
        // A step that cannot move the bar writes nothing: at the top the output may be louder
        // than the scale shows (150% on a sound server), and writing the top would lower it.
        {0, 65535, 65535, Command::Up, 65535, none},
        {0, 65535, 0, Command::Down, 0, none},
        {0, 65535, 4000 + 6553, Command::Down, 4000, 0},
        {0, 65535, 4001 + 6553, Command::Down, 4001, 4001},
        {10000, 10009, 10005, Command::Up, 10005, none},  // narrower than ten units: step 0
        {0, 4000, 1000, Command::Up, 1400, 0},            // a control that can only be silenced
        {0, 100000, 95000, Command::Up, 100000, 100000},
        {-100, 100, -95, Command::Down, -100, 0},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.volume = SimVolume::at(c.minimum, c.maximum, c.level);
        s.start();
        s.click(s.centre(c.command == Command::Up ? ControlId::VolumeUp : ControlId::VolumeDown));
        const auto where = ::testing::Message() << c.minimum << ".." << c.maximum << " at " << c.level;
        EXPECT_EQ(s.window.view.bar.position, c.position) << where;
        if (!c.written) {
            EXPECT_TRUE(s.volume.writes.empty()) << where;
            continue;
        }
        ASSERT_EQ(s.volume.writes.size(), 1u) << where;
        EXPECT_EQ(s.volume.writes[0], *c.written) << where;
        // The write comes back as a change report, and the bar shows what the control holds.
        s.volume.deliver();
        EXPECT_EQ(s.window.view.bar.position,
                  std::clamp(static_cast<std::int32_t>(*c.written), c.minimum, c.maximum))
            << where;
    }
}

TEST(BarPress, LevelAtThePointerRoundsHalfToEven) {
    const struct {
        std::int32_t minimum, maximum;
        bool afterMini;  // the bar is 227 wide after a return from mini mode, 219 before
        int x;
        int position;
        Level written;
    } cases[] = {
        {0, 65535, false, 0, 0, 0},
        {0, 65535, false, 1, 299, 0},
        {0, 65535, false, 109, 32618, 32618},
        {0, 65535, false, 218, 65236, 65236},
        {0, 65535, true, 226, 65246, 65246},
        {0, 438, false, 1, 2, 0},  // 438/219 = 2 exactly
        {0, 219, false, 1, 1, 0},
        {1000, 1438, false, 1, 1002, 0},  // the threshold is in the control's own units
        {5000, 5438, false, 1, 5002, 5002},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.volume = SimVolume::at(c.minimum, c.maximum, c.minimum);
        s.start();
        if (c.afterMini) {
            s.choose(MenuItemId::MiniMode);
            s.choose(MenuItemId::FullMode);
        }
        const Rect bar = s.strip->layout().control(ControlId::LevelBar).bounds;
        s.strip->dispatch(MousePress{{bar.left + c.x, 10}, MouseButton::Left, false});
        EXPECT_EQ(s.window.view.bar.position, c.position) << c.x;
        ASSERT_EQ(s.volume.writes.size(), 1u);
        EXPECT_EQ(s.volume.writes[0], c.written) << c.x;
    }
}

TEST(BarPress, HalfwayGoesToTheEvenNeighbour) {
    // 0..100 over 200 pixels: 0.5 goes to 0 and 1.5 to 2.
    const struct { int x, level; } cases[] = {{1, 0}, {3, 2}, {5, 2}, {7, 4}, {199, 100}};
    for (const auto& c : cases) {
        LevelBar bar;
        EXPECT_EQ(levelAtPointer(bar, c.x, 200), c.level) << c.x;
    }
}

TEST(BarPress, OnlyTheLeftButtonSetsTheLevelAndTheRightOneOpensTheMenuAlone) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 52428);  // 80%
    s.start();
    const Point left{45 + 1, 10};
    s.strip->dispatch(MousePress{left, MouseButton::Right, false});
    s.strip->dispatch(MouseRelease{left, MouseButton::Right});
    EXPECT_EQ(s.window.popups.size(), 1u);
    s.click(left, MouseButton::Middle);
    EXPECT_TRUE(s.volume.writes.empty());
    EXPECT_EQ(s.window.view.bar.position, 52428);
    s.click(left);
    EXPECT_EQ(s.volume.writes, std::vector<Level>{0});
}

TEST(Wheel, ATwentiethOfTheRangePerNotchWithTheButtonsClampAndSilence) {
    const std::optional<Level> none;
    const struct {
        std::int32_t minimum, maximum;
        Level level;
        std::vector<int> deltas;  // in parts of a notch, 120 to one
        int position;
        std::optional<Level> written;  // the last level written
    } cases[] = {
        {0, 65535, 32768, {120}, 36044, 36044},
        {0, 65535, 32768, {-240}, 26216, 26216},
        {0, 65535, 64000, {120}, 65535, 65535},
        {0, 65535, 65535, {120}, 65535, none},           // the top is never written over
        {0, 65535, 3276 + 3000, {-120}, 3000, 0},        // at or below the threshold: silence
        {0, 65535, 32768, {40, 40}, 32768, none},        // two thirds of a notch: nothing yet
        {0, 65535, 32768, {40, 40, 40}, 36044, 36044},   // a touchpad's parts make a notch
        {0, 65535, 32768, {80, -40, -40}, 32768, none},  // a turn back starts again
        {0, 65535, 32768, {-80, -80}, 29492, 29492},     // the part left over waits for the next
        {0, 100000, 50000, {120}, 55000, 55000},
        {0, 65535, 32768, {2147483647}, 65535, 65535},  // no overflow on a wild delta
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.volume = SimVolume::at(c.minimum, c.maximum, c.level);
        s.start();
        for (const int delta : c.deltas) {
            s.strip->dispatch(MouseWheel{{150, 10}, delta});
        }
        const auto where = ::testing::Message()
                           << c.level << " turned " << ::testing::PrintToString(c.deltas);
        EXPECT_EQ(s.window.view.bar.position, c.position) << where;
        if (c.written) {
            ASSERT_FALSE(s.volume.writes.empty()) << where;
            EXPECT_EQ(s.volume.writes.back(), *c.written) << where;
        } else {
            EXPECT_TRUE(s.volume.writes.empty()) << where;
        }
    }
}

TEST(Wheel, OverTheIconTurnsTheLevelAsOverTheStrip) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 32768);
    s.start();
    s.strip->dispatch(IconInput{IconGesture::Wheel, MouseButton::Left, -120});
    EXPECT_EQ(s.volume.writes, std::vector<Level>{29492});
    EXPECT_EQ(s.strip->title(), "Регулятор звуку 1.1");
}

TEST(Mute, TheBarShowsItAndEveryLevelCommandUnmutes) {
    enum class Do { Up, Down, Press, Wheel };
    const struct {
        Do command;
        Level level;
        std::optional<Level> written;  // nothing: the level stays, only the mute goes
    } cases[] = {
        {Do::Up, 32768, 39321},      {Do::Down, 32768, 26215},      {Do::Press, 32768, 32618},
        {Do::Wheel, 32768, 36044},   {Do::Up, 65535, std::nullopt},  // at the top: unmuted, and the level
                                                                     // above it is kept
        {Do::Down, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.volume = SimVolume::at(0, 65535, c.level);
        s.volume.isMuted = true;
        s.start();
        EXPECT_TRUE(s.window.view.bar.muted);
        switch (c.command) {
            case Do::Up: s.click(s.centre(ControlId::VolumeUp)); break;
            case Do::Down: s.click(s.centre(ControlId::VolumeDown)); break;
            case Do::Press: s.strip->dispatch(MousePress{{45 + 109, 10}, MouseButton::Left, false}); break;
            case Do::Wheel: s.strip->dispatch(MouseWheel{{150, 10}, 120}); break;
        }
        EXPECT_FALSE(s.window.view.bar.muted) << static_cast<int>(c.command);
        s.volume.deliver();
        EXPECT_FALSE(s.volume.isMuted) << static_cast<int>(c.command);
        EXPECT_EQ(s.volume.current, c.written.value_or(c.level)) << static_cast<int>(c.command);
        EXPECT_EQ(s.volume.unmutes, c.written ? 0 : 1) << static_cast<int>(c.command);
    }
}

TEST(Mute, AMuteFromElsewhereShowsAndGoesAgain) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 32768);
    s.start();
    EXPECT_FALSE(s.window.view.bar.muted);
    s.volume.externalMute(true);
    s.volume.deliver();
    EXPECT_TRUE(s.window.view.bar.muted);
    EXPECT_EQ(s.window.view.bar.position, 32768);  // the level is kept
    s.volume.externalMute(false);
    s.volume.deliver();
    EXPECT_FALSE(s.window.view.bar.muted);
}
