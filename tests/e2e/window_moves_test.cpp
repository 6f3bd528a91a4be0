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
    EXPECT_EQ(storedSettings(dir),
              "[Розміщення]\r\nTop=200\r\nLeft=700\r\n[Стан]\r\nSnap=0\r\n");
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
    writeSettings(dir, "[Розміщення]\r\nTop=700\r\nLeft=1100\r\n[Стан]\r\nSnap=0\r\n");
    OwnDisplay display({"Xephyr", "-screen", "1280x800"}, /*windowManager=*/true);
    ASSERT_TRUE(display.ready());
    Desktop desk;
    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    ASSERT_TRUE(eventually([&] { return stripAt(desk, w, {1100, 700}); })) << placeOf(desk, w);

    ASSERT_EQ(std::system("xrandr -s 1024x768 2>/dev/null"), 0);
    // Wholly off the new screen: back on it, by the window manager (openbox leaves a part of the
    // strip showing) or by the strip itself; either way the strip knows where it now is.
    std::optional<Rect> now;
    ASSERT_TRUE(eventually([&] {
        now = desk.geometry(w);
        return now->left < 1024 && now->top < 768 && now->right > 0 && now->bottom > 0;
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
    EXPECT_EQ(storedSettings(dir), "[Розміщення]\r\nTop=" + std::to_string(place.y) + "\r\nLeft=" +
                                       std::to_string(place.x) + "\r\n[Стан]\r\nSnap=0\r\n");
}
