// The strip at the scale factors desktops set (Qt's own variables): drawn at the screen's pixels
// with its bar's frame lines whole, clean over light and dark, its controls taking clicks where they
// are drawn, and the bar's muted style. With STRIP_SHOTS naming a folder, the screenshots are saved
// there as PNG files to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "support/ini/cp1251.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_look.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

using namespace strip_look;

namespace {

struct Scale {
    const char* name;
    const char* variable;
    const char* value;
    double factor;
};

void PrintTo(const Scale& s, std::ostream* out) {
    *out << s.variable << "=" << s.value;
}

const Scale Scales[] = {
    {"One", "QT_SCALE_FACTOR", "1", 1.0},
    {"OneAndAQuarter", "QT_SCALE_FACTOR", "1.25", 1.25},
    {"OneAndAHalf", "QT_SCALE_FACTOR", "1.5", 1.5},
    {"Two", "QT_SCALE_FACTOR", "2", 2.0},
    // As a desktop sets it for each screen.
    {"ScreenOneAndAHalf", "QT_SCREEN_SCALE_FACTORS", "1.5", 1.5},
};

constexpr Rgb FrameShade{0xA0, 0xA0, 0xA0};
constexpr Rgb Green{0x2C, 0xB0, 0x3C};
constexpr Rgb MutedGrey{0x98, 0x98, 0x98};

// The bar's sunken frame: a grey line along its top and one down its left side, each a run of
// frame grey from end to end, near where the layout puts them.
bool frameLinesWhole(const Shot& shot, double f) {
    const Rect bar = StripLayout().control(ControlId::LevelBar).bounds;
    const auto lineAt = [&](bool across, double at, double from, double to) {
        for (int line = static_cast<int>(std::floor(at * f)) - 1;
             line <= static_cast<int>(std::ceil(at * f)) + 1; ++line) {
            bool whole = true;
            for (int along = static_cast<int>(std::ceil(from * f)); whole && along <= std::floor(to * f);
                 ++along) {
                whole = shot.at(across ? Point{along, line} : Point{line, along}) == FrameShade;
            }
            if (whole) {
                return true;
            }
        }
        return false;
    };
    return lineAt(true, bar.top, bar.left + 3, bar.right - 3) &&
           lineAt(false, bar.left, bar.top + 3, bar.bottom - 3);
}

// How many pixels of a colour the bar's middle row shows between two fractions of its length.
long barPixels(const Shot& shot, double f, double from, double to, Rgb colour) {
    const Rect bar = StripLayout().control(ControlId::LevelBar).bounds;
    const int y = static_cast<int>(((bar.top + bar.bottom) / 2.0 + 2) * f);
    long n = 0;
    for (int x = static_cast<int>((bar.left + from * bar.width()) * f); x < (bar.left + to * bar.width()) * f;
         ++x) {
        n += shot.at({x, y}) == colour;
    }
    return n;
}

Point scaled(Point p, double f) {
    return Point{static_cast<int>(p.x * f), static_cast<int>(p.y * f)};
}

bool pactl(const std::string& arguments) {
    return std::system(("pactl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

class ScaledStrip : public ::testing::TestWithParam<Scale> {
protected:
    TempFolder dir;
    Desktop desk;
    ~ScaledStrip() override { pactl("set-sink-mute @DEFAULT_SINK@ 0"); }
};

}  // namespace

TEST_P(ScaledStrip, IsSharpFramedCleanAndTakesClicksWhereItIsDrawn) {
    const Scale& s = GetParam();
    const double f = s.factor;
    ASSERT_TRUE(pactl("set-sink-mute @DEFAULT_SINK@ 0"));
    setSinkVolume(20000);  // read at start as 20000 of 65535: the bar filled to 30%
    const Window backdrop = desk.backdrop(Rect::fromSize(0, 0, 800, 120), White);
    StripProcess strip(dir.path(), {{s.variable, s.value}});
    const Window w = waitForStrip(desk, strip);
    const Rect area = desk.geometry(w);
    EXPECT_NEAR(area.width(), StripLayout::StartWidth * f, 1.0);
    EXPECT_NEAR(area.height(), StripLayout::Height * f, 1.0);

    const Point background = scaled(strip_points::Background, f);
    std::optional<Looks> looks;
    ASSERT_TRUE(eventually([&] {
        return (looks = looksOver(desk, backdrop, area, background)) &&
               barPixels(looks->light, f, 0.05, 0.25, Green) > 0 &&
               barPixels(looks->dark, f, 0.05, 0.25, Green) > 0;
    })) << "the strip never showed its level over its backdrop";
    for (const Shot* shot : {&looks->light, &looks->dark}) {
        const std::string over = shot == &looks->light ? "light" : "dark";
        const auto blue = shot->where(nearKeyBlue);
        EXPECT_TRUE(blue.empty()) << "over " << over << ", key blue at " << describe(blue, *shot);
        EXPECT_TRUE(frameLinesWhole(*shot, f)) << "over " << over << ", the bar's frame has lost a line";
        EXPECT_EQ(barPixels(*shot, f, 0.35, 0.95, Green), 0)
            << "over " << over << ", the bar is filled too far";
        if (const char* folder = std::getenv("STRIP_SHOTS")) {
            std::filesystem::create_directories(folder);
            shot->save(std::filesystem::path(folder) /
                       ("strip-" + std::string(s.value) + "-" + s.variable + "-" + over + ".png"));
        }
    }

    // "Звук +" at its middle, as drawn: 20000 + 6553 = 26553.
    desk.click(scaled(strip_points::VolumeUp, f));
    EXPECT_TRUE(eventually([] { return sinkVolume() == 26553; })) << "volume is " << sinkVolume();
    // Above the bar, between the pictures, the click goes through to the backdrop.
    const int before = desk.pressesOn(backdrop);
    desk.click(background);
    EXPECT_TRUE(eventually([&] { return desk.pressesOn(backdrop) == before + 1; })) << "the click stayed";

    // Muted, the bar shows its level in grey.
    ASSERT_TRUE(pactl("set-sink-mute @DEFAULT_SINK@ 1"));
    EXPECT_TRUE(eventually([&] {
        const Shot shot = shoot(desk, area);
        return barPixels(shot, f, 0.05, 0.35, MutedGrey) > 0 && barPixels(shot, f, 0.0, 1.0, Green) == 0 &&
               frameLinesWhole(shot, f);
    })) << "the bar is not shown muted";
    EXPECT_EQ(strip.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaledStrip, ::testing::ValuesIn(Scales),
                         [](const ::testing::TestParamInfo<Scale>& info) {
                             return std::string(info.param.name);
                         });

// The place counts pixels at 100%: at 200% the strip saved at (200, 100) stands at (400, 200) on the
// screen, and is saved where it was found.
TEST(ScaledPlace, APlaceCountsPixelsAtAHundredPercentAndIsSavedSo) {
    for (const Scale& s : {Scales[0], Scales[3], Scales[4]}) {
        SCOPED_TRACE(s.value);
        TempFolder dir;
        const std::string saved = "[Розміщення]\r\nTop=100\r\nLeft=200\r\n[Стан]\r\nSnap=0\r\n";
        writeBytes(dir.path() / "volume-strip.ini", utf8ToCp1251(saved));
        Desktop desk;
        StripProcess strip(dir.path(), {{s.variable, s.value}});
        const Window w = waitForStrip(desk, strip);
        EXPECT_TRUE(eventually([&] {
            const Rect g = desk.geometry(w);
            return std::abs(g.left - 200 * s.factor) <= 1 && std::abs(g.top - 100 * s.factor) <= 1;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the strip has looked by now
        EXPECT_EQ(strip.terminate(), 0);
        EXPECT_EQ(cp1251ToUtf8(readBytes(dir.path() / "volume-strip.ini")), saved);
    }
}
