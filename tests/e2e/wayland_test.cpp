// The strip on a Wayland session: weston, headless and with Xwayland, started by the test on a
// socket and a display of its own; what the user sees is read back from weston's own
// screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/e2e/weston.h"
#include "tests/temp_folder.h"

namespace {

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 800;
// The desktop's background, where nothing else is drawn.
constexpr Rgb Grey{128, 128, 128};
constexpr Rgb Key{0, 0, 255};
// The top-left corner of the level bar's sunken frame.
constexpr Rgb BarFrame{0xA0, 0xA0, 0xA0};

struct Screenshot {
    std::vector<std::uint8_t> rgb;
    Rgb at(Point p) const {
        const auto i = static_cast<std::size_t>((p.y * ScreenWidth + p.x) * 3);
        return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    long count(Rgb colour) const {
        long n = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
            n += Rgb{rgb[i], rgb[i + 1], rgb[i + 2]} == colour;
        }
        return n;
    }
    // Where the strip's top-left corner is, found from its level bar.
    std::optional<Point> stripAt() const {
        const Rect bar = StripLayout().control(ControlId::LevelBar).bounds;
        for (int y = 0; y + 1 < ScreenHeight; ++y) {
            for (int x = 0; x + 1 < ScreenWidth; ++x) {
                if (at({x, y}) == BarFrame && at({x + 1, y}) == BarFrame && at({x, y + 1}) == BarFrame) {
                    return Point{x - bar.left, y - bar.top};
                }
            }
        }
        return std::nullopt;
    }
};

// weston with the desktop shell on a grey background, no panel, Xwayland started on demand;
// --debug lets the screenshooter in, and pixman draws what it shoots.
class Weston : public HeadlessWeston {
public:
    explicit Weston(const std::filesystem::path& folder)
        : HeadlessWeston(folder, "wayland-strip", "background-color=0xff808080\npanel-position=none\n",
                         {"--width=" + std::to_string(ScreenWidth), "--height=" + std::to_string(ScreenHeight),
                          "--debug"}) {}

    // What the output shows, as weston itself draws it; nothing when it cannot say.
    std::optional<Screenshot> screenshot() {
        const auto shots = folder() / "shots";
        std::filesystem::remove_all(shots);
        std::filesystem::create_directories(shots);
        Helper shooter({"weston-screenshooter"}, waylandOnly(), folder() / "shooter.log", shots);
        if (!shooter.wait()) {
            return std::nullopt;
        }
        for (const auto& entry : std::filesystem::directory_iterator(shots)) {
            const auto raw = folder() / "shot.rgb";
            if (std::system(("convert '" + entry.path().string() + "' -depth 8 'rgb:" + raw.string() + "'")
                                .c_str()) != 0) {
                return std::nullopt;
            }
            const std::string bytes = readBytes(raw);
            if (bytes.size() != static_cast<std::size_t>(ScreenWidth * ScreenHeight * 3)) {
                return std::nullopt;
            }
            return Screenshot{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
        }
        return std::nullopt;
    }
};

// DISPLAY names Xwayland while this lives, for the test's own X connections.
class OnDisplay {
public:
    explicit OnDisplay(const std::string& display) {
        if (const char* d = std::getenv("DISPLAY")) {
            previous_ = d;
        }
        ::setenv("DISPLAY", display.c_str(), 1);
    }
    ~OnDisplay() { ::setenv("DISPLAY", previous_.c_str(), 1); }
    OnDisplay(const OnDisplay&) = delete;
    OnDisplay& operator=(const OnDisplay&) = delete;

private:
    std::string previous_;
};

Point offset(Point origin, Point by) {
    return Point{origin.x + by.x, origin.y + by.y};
}

long linesWith(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    long n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.find(part) != std::string::npos;
    }
    return n;
}

class WaylandSession : public ::testing::Test {
protected:
    TempFolder stripFolder;
    TempFolder westonFolder;
    Weston weston{westonFolder.path()};

    void SetUp() override { ASSERT_TRUE(weston.ready()) << readBytes(westonFolder.path() / "weston.log"); }

    // The strip's pictures where it stands, its keyed background see-through, and no pure blue
    // anywhere on the screen.
    void expectDrawnSeeThrough(const Screenshot& shot, Point strip) {
        EXPECT_EQ(shot.at(offset(strip, strip_points::Background)), Grey)
            << "the keyed background is not see-through";
        EXPECT_NE(shot.at(offset(strip, strip_points::Handle)), Grey) << "no handle where the strip is";
        EXPECT_EQ(shot.count(Key), 0) << "blue on the screen";
    }
};

}  // namespace

TEST_F(WaylandSession, WithXwaylandTheStripGoesThroughXAndStaysWhereItWasLeft) {
    writeBytes(stripFolder.path() / "volume-strip.ini", "[Розміщення]\r\nTop=200\r\nLeft=300\r\n");
    auto environment = weston.waylandOnly();
    environment.emplace_back("DISPLAY", weston.xDisplay());
    StripProcess strip(stripFolder.path(), environment);

    // An X window on Xwayland's display, at the saved place.
    OnDisplay xwayland(weston.xDisplay());
    Desktop desk;
    const Window w = waitForStrip(desk, strip);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(eventually([&] { return desk.geometry(w) == Rect::fromSize(300, 200, 309, 22); }))
        << desk.geometry(w).left << "," << desk.geometry(w).top;

    // And there on the screen the compositor shows.
    std::optional<Screenshot> shot;
    ASSERT_TRUE(eventually([&] { return (shot = weston.screenshot()) && shot->stripAt(); }))
        << "no strip on screen";
    EXPECT_EQ(*shot->stripAt(), (Point{300, 200}));
    expectDrawnSeeThrough(*shot, *shot->stripAt());
    EXPECT_EQ(linesWith(strip.errors(), "compositor"), 0) << strip.errors();
    EXPECT_EQ(strip.terminate(), 0);
}

TEST_F(WaylandSession, WithoutXTheStripRunsOnWaylandSeeThroughAndSaysWhatItCannotDo) {
    // Left there in an X session; Wayland never tells the strip where it stands.
    const std::string saved = "[Розміщення]\r\nTop=200\r\nLeft=300\r\n[Стан]\r\nSnap=1\r\n";
    writeBytes(stripFolder.path() / "volume-strip.ini", saved);
    auto environment = weston.waylandOnly();
    environment.emplace_back("DISPLAY", "");
    StripProcess strip(stripFolder.path(), environment);

    std::optional<Screenshot> shot;
    ASSERT_TRUE(eventually([&] { return (shot = weston.screenshot()) && shot->stripAt(); }))
        << "no strip on screen";
    expectDrawnSeeThrough(*shot, *shot->stripAt());
    EXPECT_EQ(linesWith(strip.errors(), "compositor"), 1) << strip.errors();
    EXPECT_EQ(strip.terminate(), 0);
    // The place the compositor chose is none of the user's: the saved one is kept for the next X
    // session.
    EXPECT_EQ(readBytes(stripFolder.path() / "volume-strip.ini"), saved);
}

TEST_F(WaylandSession, APlatformTheUserChoseIsKept) {
    auto environment = weston.waylandOnly();
    environment.emplace_back("DISPLAY", weston.xDisplay());
    environment.emplace_back("QT_QPA_PLATFORM", "wayland");
    StripProcess strip(stripFolder.path(), environment);

    std::optional<Screenshot> shot;
    ASSERT_TRUE(eventually([&] { return (shot = weston.screenshot()) && shot->stripAt(); }))
        << "no strip on screen";
    // On Wayland, though X was there to take.
    OnDisplay xwayland(weston.xDisplay());
    Desktop desk;
    EXPECT_TRUE(desk.windowsOf(strip.pid(), StripTitle).empty());
    EXPECT_EQ(linesWith(strip.errors(), "compositor"), 1) << strip.errors();
    EXPECT_EQ(strip.terminate(), 0);
}
