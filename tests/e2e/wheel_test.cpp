// The wheel over the strip and over its icon in the XEmbed tray, and the other buttons on the
// level bar: real X input (buttons 4 and 5 are a notch up and down) on the real program, the level
// read back from the sound server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

constexpr unsigned WheelUp = 4;
constexpr unsigned WheelDown = 5;
// A twentieth of the strip's range (0 to 65535) a notch.
constexpr int Notch = 65535 / 20;

void muteSink(bool mute = true) {
    outputOf(std::string("pactl set-sink-mute @DEFAULT_SINK@ ") + (mute ? "1" : "0"));
}

class WheelOnDesktop : public ::testing::Test {
protected:
    TempFolder dir;
    Desktop desk;
    std::optional<StripProcess> strip;
    Rect at;

    // The sound server is the other tests' too: never left muted.
    void TearDown() override { muteSink(false); }

    // Starts the strip with the output at a level and waits until the bar shows it: a turn before
    // that would step from wherever the bar started.
    void startAt(int level) {
        setSinkVolume(level);
        strip.emplace(dir.path());
        at = desk.geometry(waitForStrip(desk, *strip));
        const double f = std::min(level / 65536.0, 1.0);
        ASSERT_TRUE(eventually([&] {
            return barFilledAround(desk, at, std::max(f - 0.05, 0.02)) &&
                   (f > 0.9 || !barFilledAround(desk, at, f + 0.08));
        })) << "the bar does not show "
            << level;
    }

    // One notch there; true once the sound server has the level expected.
    bool turn(Point where, unsigned button, int expected) {
        desk.click(where, button);
        return eventually([&] { return soundServerAt(expected); });
    }

    Point iconCentre() {
        std::optional<Window> icon;
        eventually([&] { return (icon = desk.trayIconOf(strip->pid())).has_value(); });
        if (!icon) {
            ADD_FAILURE() << "no icon in the notification area";
            return {};
        }
        const Rect g = desk.geometry(*icon);
        return {g.left + g.width() / 2, g.top + g.height() / 2};
    }
};

}  // namespace

TEST_F(WheelOnDesktop, ANotchIsATwentiethUpOrDownOverTheBarAPictureAndTheTrayIcon) {
    const int start = 32768;
    ASSERT_NO_FATAL_FAILURE(startAt(start));
    const struct {
        const char* over;
        std::function<Point()> point;
    } places[] = {
        {"the bar", [] { return strip_points::Bar; }},
        {"\"Звук -\"", [] { return strip_points::VolumeDown; }},
        {"the icon in the XEmbed tray", [this] { return iconCentre(); }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.over);
        const Point p = place.point();
        ASSERT_TRUE(turn(p, WheelUp, start + Notch)) << sinkVolume();
        ASSERT_TRUE(turn(p, WheelUp, start + 2 * Notch)) << sinkVolume();
        ASSERT_TRUE(turn(p, WheelDown, start + Notch)) << sinkVolume();
        ASSERT_TRUE(turn(p, WheelDown, start)) << sinkVolume();
    }
    EXPECT_EQ(strip->terminate(), 0);
}

// At the top of the bar a turn up writes no level: an output louder than 100% (a sound server
// allows that) stays as loud. Muted, it is unmuted, as by any level command; that answer also
// shows that the turn has been handled.
TEST_F(WheelOnDesktop, AtTheTopATurnUpLowersNothingAndUnmutes) {
    const int louder = 98304;  // 150%
    ASSERT_NO_FATAL_FAILURE(startAt(louder));
    // "Звук +" there writes nothing, as the wheel below: setting the top of the scale would lower
    // the sink.
    desk.click({at.left + strip_points::VolumeUp.x, at.top + strip_points::VolumeUp.y});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(sinkVolume(), louder);
    muteSink();
    // A muted bar is no longer green: the strip has heard of the mute.
    ASSERT_TRUE(eventually([&] { return !barFilledAround(desk, at, 0.95); })) << "the bar stays green";
    desk.click(strip_points::Bar, WheelUp);
    ASSERT_TRUE(eventually([] { return !sinkMuted(); })) << "still muted";
    EXPECT_EQ(sinkVolume(), louder);
    EXPECT_TRUE(eventually([&] { return barFilledAround(desk, at, 0.95); })) << "the bar is not green again";
    EXPECT_EQ(strip->terminate(), 0);
}

// At the bottom a turn down silences as "Звук -" does: a level at or below 4000 of 65535 is
// written as nothing at all.
TEST_F(WheelOnDesktop, AtTheBottomATurnDownSilences) {
    ASSERT_NO_FATAL_FAILURE(startAt(7000));
    EXPECT_TRUE(turn(strip_points::Bar, WheelDown, 0)) << sinkVolume();
    EXPECT_EQ(strip->terminate(), 0);
}

// Only the left button sets the level on the bar. The right one opens the menu there and the
// middle one does nothing; a turn of the wheel afterwards steps from the level as it was, so any
// level they had set would show.
TEST_F(WheelOnDesktop, TheRightAndMiddleButtonsOnTheBarLeaveTheLevel) {
    const int start = 52429;  // 80%
    ASSERT_NO_FATAL_FAILURE(startAt(start));
    const Point leftEnd = strip_points::onBar(2);
    const struct {
        const char* button;
        unsigned number;
        bool opensMenu;
    } presses[] = {{"right", 3, true}, {"middle", 2, false}};
    int expected = start;
    for (const auto& press : presses) {
        SCOPED_TRACE(press.button);
        desk.click(leftEnd, press.number);
        if (press.opensMenu) {
            std::optional<Window> menu;
            ASSERT_TRUE(eventually([&] { return (menu = desk.popupMenuOf(strip->pid())).has_value(); }))
                << "no menu";
            desk.key("Escape");
            ASSERT_TRUE(eventually([&] { return !desk.viewable(*menu); }));
        }
        EXPECT_TRUE(soundServerAt(expected)) << sinkVolume();
        expected += Notch;
        ASSERT_TRUE(turn(strip_points::Bar, WheelUp, expected)) << sinkVolume();
    }
    EXPECT_EQ(strip->terminate(), 0);
}
