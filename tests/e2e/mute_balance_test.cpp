// The strip and a muted output, and an output whose channels are not level: a muted output shows
// its bar grey, a level command unmutes it as a system's volume keys do, and a step keeps the
// balance between the channels. Each test has a sound server of its own, so that the default sink
// of the one the other tests share is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/own_sound_server.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// How the bar's filled part looks along its middle row, between two fractions of its length.
struct Fill {
    int green = 0;
    int grey = 0;  // the muted style: segments in greys
};

Fill fillOf(Desktop& desk, const Rect& strip, double from, double to) {
    // Inside the bar's 2-pixel frame, 215 pixels long, as barFilledAround() looks at it.
    const int left = strip.left + 47 + static_cast<int>(from * 215);
    const int width = static_cast<int>((to - from) * 215);
    Fill fill;
    for (const Rgb& c : pixelsOf(desk, Rect::fromSize(left, strip.top + 12, width, 1))) {
        const int spread = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
        if (c.g - c.r > 60 && c.g - c.b > 40) {
            ++fill.green;
        } else if (spread <= 12 && c.r >= 0x80 && c.r <= 0xD0) {
            ++fill.grey;
        }
    }
    return fill;
}

// Filled from the start to the fraction in the muted style, or the ordinary one.
bool shownMuted(Desktop& desk, const Rect& strip, double upTo) {
    const Fill fill = fillOf(desk, strip, 0, upTo);
    return fill.grey > 20 && fill.green == 0;
}
bool shownHeard(Desktop& desk, const Rect& strip, double upTo) {
    const Fill fill = fillOf(desk, strip, 0, upTo);
    return fill.green > 20 && fill.grey == 0;
}

class MuteAndBalance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sound.started()) << "could not start a sound server"; }
    // The default sink's raw volume, channel by channel.
    std::vector<int> volumes() const {
        const std::string out = sound.pactl("get-sink-volume @DEFAULT_SINK@");
        std::vector<int> raws;
        const std::string line = out.substr(0, out.find('\n'));
        const std::regex channel(R"(:\s*(\d+)\s*/)");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), channel); it != std::sregex_iterator();
             ++it) {
            raws.push_back(std::stoi((*it)[1]));
        }
        return raws;
    }
    bool muted() const { return sound.pactl("get-sink-mute @DEFAULT_SINK@").find("yes") != std::string::npos; }

    StripProcess start() { return StripProcess(dir.path(), sound.environment()); }

    // A click that cannot make half of a double-click with the one before it.
    void clickAlone(const Rect& at, Point point) {
        std::this_thread::sleep_for(800ms);
        desk.click({at.left + point.x, at.top + point.y});
    }

    TempFolder dir;
    OwnSoundServer sound{dir.path() / "sound"};
    Desktop desk;
};

}  // namespace

// Muted from outside, the bar goes grey at the level it had, and back to green when unmuted. A
// step either way unmutes, and moves the level; at the top, where "Звук +" cannot move the bar,
// it unmutes all the same and leaves the level.
TEST_F(MuteAndBalance, AMutedOutputShowsItsBarGreyAndALevelCommandUnmutesIt) {
    ASSERT_TRUE(sound.pactlDid("set-sink-volume @DEFAULT_SINK@ 19661"));  // 30%
    ASSERT_TRUE(sound.pactlDid("set-sink-mute @DEFAULT_SINK@ 0"));
    StripProcess strip = start();
    const Rect at = desk.geometry(waitForStrip(desk, strip));
    ASSERT_TRUE(eventually([&] { return shownHeard(desk, at, 0.25); })) << "the bar does not show the level";

    ASSERT_TRUE(sound.pactlDid("set-sink-mute @DEFAULT_SINK@ 1"));
    EXPECT_TRUE(eventually([&] { return shownMuted(desk, at, 0.25); })) << "the bar is not shown muted";
    const Fill beyond = fillOf(desk, at, 0.35, 0.5);
    EXPECT_EQ(beyond.grey + beyond.green, 0) << "muting moved the level";
    ASSERT_TRUE(sound.pactlDid("set-sink-mute @DEFAULT_SINK@ 0"));
    EXPECT_TRUE(eventually([&] { return shownHeard(desk, at, 0.25); })) << "the bar stays muted";

    struct Case {
        const char* what;
        int before;  // raw, on every channel
        Point click;
        int after;
        double filled;  // the bar's fill reaches past this fraction
    };
    const Case cases[] = {
        {"\"Звук +\"", 19661, strip_points::VolumeUp, 26214, 0.35},
        {"\"Звук -\"", 19661, strip_points::VolumeDown, 13108, 0.15},
        {"\"Звук +\" at the top", 65536, strip_points::VolumeUp, 65536, 0.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sound.pactlDid("set-sink-volume @DEFAULT_SINK@ " + std::to_string(c.before)));
        ASSERT_TRUE(sound.pactlDid("set-sink-mute @DEFAULT_SINK@ 1"));
        ASSERT_TRUE(eventually([&] { return shownMuted(desk, at, c.before / 65536.0 - 0.05); }));

        clickAlone(at, c.click);
        EXPECT_TRUE(eventually([&] { return !muted(); })) << "still muted";
        EXPECT_TRUE(eventually([&] {
            return volumes() == std::vector<int>{c.after, c.after};
        })) << "the level is "
            << volumes().front();
        EXPECT_TRUE(eventually([&] { return shownHeard(desk, at, c.filled); }))
            << "the bar is not shown heard";
    }
    EXPECT_EQ(strip.terminate(), 0);
}

// 80% on the left and 20% on the right: a step down takes the left to 70% and the right to 17.5%.
TEST_F(MuteAndBalance, AStepKeepsTheBalanceBetweenTheChannels) {
    ASSERT_TRUE(sound.pactlDid("set-sink-volume @DEFAULT_SINK@ 52429 13107"));
    StripProcess strip = start();
    const Rect at = desk.geometry(waitForStrip(desk, strip));
    // The bar shows the louder channel.
    ASSERT_TRUE(
        eventually([&] { return barFilledAround(desk, at, 0.75) && !barFilledAround(desk, at, 0.85); }));

    clickAlone(at, strip_points::VolumeDown);
    // 52428 shown, less a tenth of 65535: 45875 shown, 45876 raw; the right keeps its quarter of it.
    EXPECT_TRUE(eventually([&] { return volumes().front() != 52429; }));
    const std::vector<int> after = volumes();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], 45876);
    EXPECT_NEAR(after[1], 11469, 1);

    // And back up: the balance is still a quarter.
    clickAlone(at, strip_points::VolumeUp);
    EXPECT_TRUE(eventually([&] { return volumes().front() == 52429; })) << volumes().front();
    EXPECT_NEAR(volumes().back(), 13107, 2);
    EXPECT_EQ(strip.terminate(), 0);
}
