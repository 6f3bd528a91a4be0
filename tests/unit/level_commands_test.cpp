#include "strip_fixture.h"
#include "core/volume/level_commands.h"

namespace {

enum class Command { Up, Down };

}  // namespace

TEST(StepCommands, MoveByATenthClampAndSilenceAtTheThreshold) {
    const std::optional<std::uint32_t> none;
    const struct {
        std::int32_t minimum, maximum;
        std::uint32_t level;
        Command command;
        int position;  // the bar right after the click
        std::optional<std::uint32_t> written;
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
        {0, 4000, 1000, Command::Up, 1400, 0},             // a control that can only be silenced
        {0, 100000, 95000, Command::Up, 100000, 100000},
        {-100, 100, static_cast<std::uint32_t>(-95), Command::Down, -100, 0},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.volume = SimVolume::at(c.minimum, c.maximum, c.level);
        s.start();
        s.click(s.centre(c.command == Command::Up ? ControlId::VolumeUp : ControlId::VolumeDown));
        const auto where = ::testing::Message() << c.minimum << ".." << c.maximum << " at " << c.level;
        EXPECT_EQ(s.window.barPosition, c.position) << where;
        if (!c.written) {
            EXPECT_TRUE(s.volume.writes.empty()) << where;
            continue;
        }
        ASSERT_EQ(s.volume.writes.size(), 1u) << where;
        EXPECT_EQ(s.volume.writes[0], *c.written) << where;
        // The write comes back as a change report, and the bar shows what the control holds.
        s.volume.deliver();
        EXPECT_EQ(s.window.barPosition,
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
        std::uint32_t written;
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
        s.volume = SimVolume::at(c.minimum, c.maximum, static_cast<std::uint32_t>(c.minimum));
        s.start();
        if (c.afterMini) {
            s.choose(MenuItemId::MiniMode);
            s.choose(MenuItemId::FullMode);
        }
        const Rect bar = s.strip->layout().control(ControlId::LevelBar).bounds;
        s.strip->dispatch(MousePress{{bar.left + c.x, 10}, MouseButton::Left, false});
        EXPECT_EQ(s.window.barPosition, c.position) << c.x;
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

TEST(BarPress, AnyButtonSetsTheLevelAndTheRightOneThenOpensTheMenu) {
    SimStrip s;
    s.start();
    const Point at{45 + 109, 10};
    s.strip->dispatch(MousePress{at, MouseButton::Right, false});
    EXPECT_EQ(s.window.barPosition, 32618);
    EXPECT_TRUE(s.window.popups.empty());
    s.strip->dispatch(MouseRelease{at, MouseButton::Right});
    EXPECT_EQ(s.window.popups.size(), 1u);
    s.strip->dispatch(MousePress{{45, 10}, MouseButton::Middle, false});
    EXPECT_EQ(s.window.barPosition, 0);
}
