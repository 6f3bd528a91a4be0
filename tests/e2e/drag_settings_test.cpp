#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

class DragOnDesktop : public ::testing::Test {
protected:
    TempFolder dir;
    Desktop desk;

    // Drags with the left button from one screen point to another in small steps, as a hand does.
    void drag(Point from, Point to) {
        desk.press(from);
        const int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            desk.move({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        desk.release(to);
    }

    bool stripAt(Window w, Point topLeft) {
        const Rect g = desk.geometry(w);
        return g.left == topLeft.x && g.top == topLeft.y;
    }
};

}  // namespace

TEST_F(DragOnDesktop, DragSnapToTheWorkAreaAndComeBackAfterARestart) {
    const Rect area = desk.workArea();
    ASSERT_GT(area.height(), 0) << "no work area published by the window manager";
    Point place;
    {
        StripProcess strip(dir.path());
        const Window w = waitForStrip(desk, strip);
        const Point grip = strip_points::Handle;
        drag(grip, {grip.x + 400, grip.y + 300});
        ASSERT_TRUE(eventually([&] {
            return stripAt(w, {400, 300});
        })) << desk.geometry(w).left
            << "," << desk.geometry(w).top;

        // Dragged to 5 pixels above the work area's bottom edge: flush with it.
        drag({grip.x + 400, grip.y + 300}, {grip.x + 500, area.bottom - 22 - 5 + grip.y});
        place = {500, area.bottom - 22};
        ASSERT_TRUE(eventually([&] { return stripAt(w, place); }))
            << desk.geometry(w).left << "," << desk.geometry(w).top;
        EXPECT_EQ(strip.terminate(), 0);
    }

    // Stored in Windows-1251: "Розміщення" is D0 EE E7 EC B3 F9 E5 ED ED FF.
    const std::string bytes = readBytes(dir.path() / "volume-strip.ini");
    EXPECT_EQ(bytes, "[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\nTop=" + std::to_string(place.y) +
                         "\r\nLeft=500\r\n[\xD1\xF2\xE0\xED]\r\nSnap=1\r\n");

    StripProcess again(dir.path());
    const Window w = waitForStrip(desk, again);
    EXPECT_TRUE(eventually([&] { return stripAt(w, place); }));
    again.terminate();
}

TEST_F(DragOnDesktop, AFolderWithoutWriteRightsShowsTheErrorAndTheStripStays) {
    // Root may write anywhere: the strip runs as "nobody" in a folder that only root may change.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // The sound server is root's: no mixer, neither through the server nor through ALSA.
    const auto config = dir.path() / "no-mixer.conf";
    std::ofstream(config) << "# nothing here\n";
    // Its home folder is root's too: no place at all can be written.
    StripProcess strip(dir.path(),
                       {{"ALSA_CONFIG_PATH", config.string()},
                        {"PULSE_SERVER", "unix:" + (dir.path() / "no-server").string()},
                        {"HOME", dir.path().string()}},
                       /*user=*/65534);

    auto dismiss = [&](const char* caption) { answerBox(desk, strip.pid(), caption); };
    dismiss("Регулятор звуку QX");  // no mixer
    waitForStrip(desk, strip);

    desk.click(strip_points::Close);
    dismiss("Регулятор звуку QX");  // Unable to write to ...
    EXPECT_TRUE(strip.running()) << "a close that could not save must not end the program";
    EXPECT_TRUE(desk.viewableWindowOf(strip.pid(), StripTitle).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "volume-strip.ini"));
}

// Places at the very ends of the file's numbers: the strip comes whole onto the screen, its
// pictures take clicks there, and that place is what the close saves.
TEST_F(DragOnDesktop, PlacesAtTheEndsOfTheRangeComeWholeOntoTheScreen) {
    const Rect area = desk.workArea();
    ASSERT_GT(area.height(), 0) << "no work area published by the window manager";
    for (const char* file : {"[Розміщення]\r\nTop=2147483640\r\nLeft=100\r\n",
                             "[Розміщення]\r\nTop=2147483647\r\nLeft=2147483647\r\n",
                             "[Розміщення]\r\nTop=-2147483648\r\nLeft=-2147483648\r\n"}) {
        SCOPED_TRACE(file);
        std::ofstream(dir.path() / "volume-strip.ini", std::ios::binary) << file;
        StripProcess strip(dir.path());
        const Window w = waitForStrip(desk, strip);
        Rect g;
        EXPECT_TRUE(eventually([&] {
            g = desk.geometry(w);
            return g.left >= area.left && g.top >= area.top && g.right <= area.right && g.bottom <= area.bottom;
        })) << g.left << "," << g.top;
        desk.click({g.left + strip_points::Close.x, g.top + strip_points::Close.y});
        EXPECT_EQ(strip.wait(), 0) << "the close cross took no click";
        EXPECT_NE(readBytes(dir.path() / "volume-strip.ini")
                      .find("Top=" + std::to_string(g.top) + "\r\nLeft=" + std::to_string(g.left) + "\r\n"),
                  std::string::npos)
            << readBytes(dir.path() / "volume-strip.ini");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the next start's click is no double-click
    }
}
