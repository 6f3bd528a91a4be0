#include <gtest/gtest.h>

#include <thread>

#include "support/ini/cp1251.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

Point operator+(Point a, Point b) {
    return Point{a.x + b.x, a.y + b.y};
}

// The settings file as the program keeps it, in Windows-1251.
void writeSettings(const TempFolder& dir, const std::string& text) {
    writeBytes(dir.path() / "volume-strip.ini", utf8ToCp1251(text));
}
std::string storedSettings(const TempFolder& dir) {
    return cp1251ToUtf8(readBytes(dir.path() / "volume-strip.ini"));
}

void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no double-click between clicks
}

bool stripAt(Desktop& desk, Window w, Point topLeft) {
    const Rect g = desk.geometry(w);
    return g.left == topLeft.x && g.top == topLeft.y;
}

std::string placeOf(Desktop& desk, Window w) {
    const Rect g = desk.geometry(w);
    return std::to_string(g.left) + "," + std::to_string(g.top);
}

}  // namespace

// The window manager moves the strip (the user drags it with Alt held, a program asks for a
// move): from then on everything works where the strip really is.
TEST(WindowManagerMoves, TheStripWorksWhereTheWindowManagerPutItAndSavesThatPlace) {
    TempFolder dir;
    writeSettings(dir, "[Розміщення]\r\nTop=300\r\nLeft=300\r\n[Стан]\r\nSnap=0\r\n");
    Desktop desk;
    setSinkVolume(32768);
    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    ASSERT_TRUE(eventually([&] { return stripAt(desk, w, {300, 300}); })) << placeOf(desk, w);

    // Alt and a drag anywhere on the window: openbox moves it.
    const Point from = Point{300, 300} + strip_points::Bar;
    desk.keyDown("Alt_L");
    desk.press(from);
    for (int i = 1; i <= 10; ++i) {
        desk.move(from + Point{20 * i, 10 * i});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    desk.release(from + Point{200, 100});
    desk.keyUp("Alt_L");
    ASSERT_TRUE(eventually([&] { return stripAt(desk, w, {500, 400}); })) << placeOf(desk, w);
    settle();

    // "Звук +" takes the click where it now is.
    const Point at{500, 400};
    desk.click(at + strip_points::VolumeUp);
    EXPECT_TRUE(eventually([] { return sinkVolume() > 32768; })) << sinkVolume() << strip.errors();
    settle();

    // The menu opens from there.
    desk.click(at + strip_points::Bar, 3);
    EXPECT_TRUE(eventually([&] { return desk.popupMenuOf(strip.pid()).has_value(); }));
    desk.key("Escape");
    EXPECT_TRUE(eventually([&] { return !desk.popupMenuOf(strip.pid()).has_value(); }));
    settle();

    // The next drag by the handle goes on from there, without a jump back.
    desk.press(at + strip_points::Handle);
    for (int i = 1; i <= 5; ++i) {
        desk.move(at + strip_points::Handle + Point{10 * i, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    desk.release(at + strip_points::Handle + Point{50, 0});
    ASSERT_TRUE(eventually([&] { return stripAt(desk, w, {550, 400}); })) << placeOf(desk, w);
    settle();

    // A move a program asks of the window manager; then the close cross, where it now is.
    desk.moveWindow(w, {700, 200});
    ASSERT_TRUE(eventually([&] { return stripAt(desk, w, {700, 200}); })) << placeOf(desk, w);
    settle();
    desk.click(Point{700, 200} + strip_points::Close);
    EXPECT_EQ(strip.wait(), 0);
    EXPECT_EQ(storedSettings(dir), "[Розміщення]\r\nTop=200\r\nLeft=700\r\n[Стан]\r\nSnap=0\r\n");
}

TEST(WindowManagerMoves, AMoveNearAWorkAreaEdgeSnapsFlush) {
    TempFolder dir;
    writeSettings(dir, "[Розміщення]\r\nTop=300\r\nLeft=300\r\n");
    Desktop desk;
    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    const Rect area = desk.workArea();
    desk.moveWindow(w, {area.left + 6, 250});
    EXPECT_TRUE(eventually([&] { return stripAt(desk, w, {area.left, 250}); })) << placeOf(desk, w);
    EXPECT_EQ(strip.terminate(), 0);
}

// The screen shrinks under the strip (a monitor's resolution lowered, a laptop undocked). Debian's
// Xvfb keeps its screen size fixed; Xephyr, nested in it, changes it through RandR as a real
// display does.
TEST(ScreenChanges, AStripLeftOffTheSmallerScreenComesBackAndWorksThere) {
    TempFolder dir;
    writeSettings(dir, "[Розміщення]\r\nTop=770\r\nLeft=500\r\n[Стан]\r\nSnap=0\r\n");
    OwnDisplay display({"Xephyr", "-screen", "1280x800"}, /*windowManager=*/true);
    ASSERT_TRUE(display.ready());
    Desktop desk;
    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    ASSERT_TRUE(eventually([&] { return stripAt(desk, w, {500, 770}); })) << placeOf(desk, w);

    ASSERT_EQ(std::system("xrandr -s 1024x768 2>/dev/null"), 0);
    // Wholly off the new screen: back on it, wholly (openbox alone leaves a part of the strip
    // showing), and the strip knows where it now is.
    std::optional<Rect> now;
    ASSERT_TRUE(eventually([&] {
        now = desk.geometry(w);
        return now->left >= 0 && now->right <= 1024 && now->top >= 0 && now->bottom <= 768;
    })) << placeOf(desk, w);
    settle();

    // Dragged by its handle from there, 300 pixels to the left, and closed.
    const Point grip = Point{now->left, now->top} + strip_points::Handle;
    desk.press(grip);
    for (int i = 1; i <= 10; ++i) {
        desk.move(grip + Point{-30 * i, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    desk.release(grip + Point{-300, 0});
    const Point place{now->left - 300, now->top};
    ASSERT_TRUE(eventually([&] { return stripAt(desk, w, place); })) << placeOf(desk, w);
    settle();
    desk.click(place + strip_points::Close);
    EXPECT_EQ(strip.wait(), 0);
    EXPECT_EQ(storedSettings(dir), "[Розміщення]\r\nTop=" + std::to_string(place.y) +
                                       "\r\nLeft=" + std::to_string(place.x) + "\r\n[Стан]\r\nSnap=0\r\n");
}

// Dragged slowly down to the last row of the screen, over a panel that reserves the bottom: the
// window manager keeps the window off the panel, at a place the drag asked for on its way. That
// place is where the strip is: everything takes its clicks there, and it is what is saved.
TEST(WindowManagerMoves, APlaceTheWindowManagerCorrectsIsTakenWhateverTheStripAskedBefore) {
    TempFolder dir;
    writeSettings(dir, "[Розміщення]\r\nTop=600\r\nLeft=300\r\n[Стан]\r\nSnap=0\r\n");
    OwnDisplay display({"Xvfb", "-screen", "0", "1024x768x24"}, /*windowManager=*/true);
    ASSERT_TRUE(display.ready());
    Desktop desk;
    // A panel the width of the screen that reserves its bottom 32 rows.
    const auto panel = startPanel({"--edge", "bottom", "--height", "32", "--SetDockType", "true",
                                   "--SetPartialStrut", "true"});
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(eventually([&] { return desk.workArea().bottom == 768 - 32; })) << "no panel";
    setSinkVolume(32768);
    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    ASSERT_TRUE(eventually([&] { return stripAt(desk, w, {300, 600}); })) << placeOf(desk, w);

    const Point grip = Point{300, 600} + strip_points::Handle;
    desk.press(grip);
    for (int y = grip.y + 2; y < 768; y += 2) {
        desk.move({grip.x, y});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    desk.move({grip.x, 767});
    desk.release({grip.x, 767});
    // Where the window manager left it, once it has stopped moving.
    Rect now = desk.geometry(w);
    ASSERT_TRUE(eventually([&] {
        const Rect before = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        now = desk.geometry(w);
        return now == before;
    }));
    ASSERT_LT(now.top, 767 - strip_points::Handle.y) << "the window manager let it go under the panel";
    const Point at{now.left, now.top};

    desk.click(at + strip_points::VolumeUp);
    EXPECT_TRUE(eventually([] { return sinkVolume() > 32768; })) << "\"Звук +\" took no click";
    settle();
    desk.click(at + strip_points::Bar, 3);
    EXPECT_TRUE(eventually([&] { return desk.popupMenuOf(strip.pid()).has_value(); })) << "no menu";
    desk.key("Escape");
    EXPECT_TRUE(eventually([&] { return !desk.popupMenuOf(strip.pid()).has_value(); }));
    settle();
    desk.click(at + strip_points::Close);
    EXPECT_EQ(strip.wait(), 0) << "the close cross took no click";
    EXPECT_EQ(storedSettings(dir), "[Розміщення]\r\nTop=" + std::to_string(at.y) +
                                       "\r\nLeft=" + std::to_string(at.x) + "\r\n[Стан]\r\nSnap=0\r\n");
}

// The window stands at its saved place from its first show on: no place the window system
// reports on the way there (a window being mapped is at the origin for an instant) is taken.
TEST(WindowManagerMoves, EveryStartTakesTheSavedPlaceAndKeepsIt) {
    constexpr int Starts = 30;
    int lost = 0;
    std::string seen;
    Desktop desk;
    for (int i = 0; i < Starts; ++i) {
        TempFolder dir;
        writeSettings(dir, "[Розміщення]\r\nTop=300\r\nLeft=400\r\n[Стан]\r\nSnap=0\r\n");
        StripProcess strip(dir.path());
        const Window w = waitForStrip(desk, strip);
        ASSERT_NE(w, 0u);
        settle();
        EXPECT_EQ(strip.terminate(), 0);
        const std::string saved = storedSettings(dir);
        if (saved != "[Розміщення]\r\nTop=300\r\nLeft=400\r\n[Стан]\r\nSnap=0\r\n") {
            ++lost;
            seen += "start " + std::to_string(i) + ": " + saved + "\n";
        }
    }
    EXPECT_EQ(lost, 0) << seen;
}

// A place only partly on the screen is brought wholly onto it: a sliver at an edge cannot be
// clicked. So is a strip whose monitor goes away: it comes wholly onto the one left.
TEST(ScreenChanges, APlacePartlyOnScreenComesWhollyOntoTheWorkArea) {
    TempFolder dir;
    writeSettings(dir, "[Розміщення]\r\nTop=799\r\nLeft=1279\r\n[Стан]\r\nSnap=0\r\n");
    Desktop desk;
    const Rect area = desk.workArea();
    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    const Point expected{area.right - 309, area.bottom - 22};
    ASSERT_TRUE(eventually([&] { return stripAt(desk, w, expected); })) << placeOf(desk, w);
    settle();
    desk.click(expected + strip_points::Close);
    EXPECT_EQ(strip.wait(), 0);
    EXPECT_EQ(storedSettings(dir), "[Розміщення]\r\nTop=" + std::to_string(expected.y) +
                                       "\r\nLeft=" + std::to_string(expected.x) + "\r\n[Стан]\r\nSnap=0\r\n");
}

TEST(ScreenChanges, AStripWhoseMonitorIsRemovedComesWhollyOntoTheOtherOne) {
    TempFolder dir;
    writeSettings(dir, "[Розміщення]\r\nTop=300\r\nLeft=900\r\n[Стан]\r\nSnap=0\r\n");
    OwnDisplay display({"Xvfb", "-screen", "0", "1280x800x24"}, /*windowManager=*/true);
    ASSERT_TRUE(display.ready());
    // Two monitors side by side on the one screen, as RandR shows a desktop of two; the left one
    // takes the place of the screen's own.
    ASSERT_EQ(std::system("xrandr --setmonitor left 640/169x800/211+0+0 screen >/dev/null 2>&1 && "
                          "xrandr --setmonitor right 640/169x800/211+640+0 none >/dev/null 2>&1"),
              0);
    Desktop desk;
    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    ASSERT_TRUE(eventually([&] { return stripAt(desk, w, {900, 300}); })) << placeOf(desk, w);

    ASSERT_EQ(std::system("xrandr --delmonitor right >/dev/null 2>&1"), 0);
    ASSERT_TRUE(eventually([&] {
        const Rect g = desk.geometry(w);
        return g.left >= 0 && g.right <= 640 && g.top == 300;
    })) << placeOf(desk, w);
    settle();
    const Rect g = desk.geometry(w);
    desk.click(Point{g.left, g.top} + strip_points::Close);
    EXPECT_EQ(strip.wait(), 0);
    EXPECT_EQ(storedSettings(dir),
              "[Розміщення]\r\nTop=300\r\nLeft=" + std::to_string(g.left) + "\r\n[Стан]\r\nSnap=0\r\n");
}
