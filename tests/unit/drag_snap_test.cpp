#include "strip_fixture.h"

namespace {

// Drags the handle by (dx, dy) from a grip point with one pointer move.
void dragHandle(SimStrip& s, int dx, int dy, MouseButton button = MouseButton::Left) {
    const Point grip{10, 5};
    s.strip->dispatch(MousePress{grip, button, false});
    s.strip->dispatch(MouseMove{{grip.x + dx, grip.y + dy}, true});
    s.strip->dispatch(MouseRelease{{grip.x + dx, grip.y + dy}, button});
}

}  // namespace

TEST(Drag, HandleMovesLeftThenTopAsTwoMoves) {
    SimStrip s;
    s.writeSettings("[Розміщення]\r\nTop=500\r\nLeft=500\r\n[Стан]\r\nSnap=0\r\n");
    s.start();
    s.window.moves.clear();
    dragHandle(s, 30, -20);
    ASSERT_EQ(s.window.moves.size(), 2u);
    EXPECT_EQ(s.window.moves[0], Rect::fromSize(530, 500, 309, 22));
    EXPECT_EQ(s.window.moves[1], Rect::fromSize(530, 480, 309, 22));
    EXPECT_FALSE(s.strip->drag().dragging);

    // Without a button nothing follows the pointer.
    s.strip->dispatch(MouseMove{{60, 60}, false});
    EXPECT_EQ(s.strip->bounds().left, 530);
}

TEST(Drag, TheGripPointStaysUnderThePointer) {
    SimStrip s;
    s.writeSettings("[Стан]\r\nSnap=0\r\n");
    s.start();
    // The view measures the pointer from where the strip now is, so each move is relative.
    s.strip->dispatch(MousePress{{10, 5}, MouseButton::Left, false});
    for (int i = 0; i < 5; ++i) {
        s.strip->dispatch(MouseMove{{13, 7}, true});
    }
    s.strip->dispatch(MouseRelease{{10, 5}, MouseButton::Left});
    EXPECT_EQ(s.strip->bounds(), Rect::fromSize(15, 10, 309, 22));
}

TEST(Drag, RightButtonDragEndsWhereverItsButtonGoesUp) {
    SimStrip s;
    s.writeSettings("[Розміщення]\r\nTop=500\r\nLeft=500\r\n[Стан]\r\nSnap=0\r\n");
    s.start();
    s.strip->dispatch(MousePress{{10, 5}, MouseButton::Right, false});
    EXPECT_TRUE(s.strip->drag().dragging);
    s.strip->dispatch(MouseMove{{14, 5}, true});
    EXPECT_EQ(s.strip->bounds().left, 504);
    // Released off the strip: the drag is over and no menu opens.
    s.strip->dispatch(MouseRelease{{400, 300}, MouseButton::Right});
    EXPECT_FALSE(s.strip->drag().dragging);
    EXPECT_TRUE(s.window.popups.empty());
    s.strip->dispatch(MouseMove{{20, 5}, false});
    EXPECT_EQ(s.strip->bounds().left, 504);

    // Released over the handle: the drag ends and the menu opens.
    s.strip->dispatch(MousePress{{10, 5}, MouseButton::Right, false});
    s.strip->dispatch(MouseRelease{{10, 5}, MouseButton::Right});
    EXPECT_FALSE(s.strip->drag().dragging);
    EXPECT_EQ(s.window.popups.size(), 1u);
}

TEST(Snap, RulesInOrderWithAStrictTenPixelBuffer) {
    // Work area 0,0 to 1920,1040: a 40-pixel task bar at the bottom of a 1920x1080 screen.
    const struct {
        const char* name;
        int left, top;  // requested
        Point expected;
        bool snap = true;
    } cases[] = {
        {"9 from the left snaps", 9, 500, {0, 500}},
        {"10 from the left stays", 10, 500, {10, 500}},
        {"left of the edge snaps", -9, 500, {0, 500}},
        {"9 from the top snaps", 500, 9, {500, 0}},
        {"10 from the top stays", 500, 10, {500, 10}},
        {"right edge", 1920 - 309 - 9, 500, {1611, 500}},
        {"right edge at 10 stays", 1920 - 309 - 10, 500, {1601, 500}},
        {"bottom against the task bar", 500, 1040 - 22 - 9, {500, 1018}},
        {"bottom of the screen is not an edge", 500, 1080 - 22 - 5, {500, 1053}},
        {"corner", 4, 1040 - 22 + 3, {0, 1018}},
        {"snap off allows off-screen", -100, -7, {-100, -7}, false},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.writeSettings(std::string("[Розміщення]\r\nTop=500\r\nLeft=500\r\n[Стан]\r\nSnap=") +
                        (c.snap ? "1" : "0") + "\r\n");
        s.start();
        s.strip->moveTo(c.left, c.top);
        EXPECT_EQ((Point{s.strip->bounds().left, s.strip->bounds().top}), c.expected) << c.name;
    }
}

TEST(Snap, LaterRuleWinsAndTheStripsOwnMonitorCounts) {
    SimStrip s;
    // A narrow second monitor to the right, 315 wide: both side rules apply there.
    s.window.screens.push_back({Rect{1920, 0, 2235, 600}, Rect{1920, 0, 2235, 600}});
    s.writeSettings("[Розміщення]\r\nTop=300\r\nLeft=1922\r\n");
    s.start();
    EXPECT_EQ(s.strip->bounds().left, 1922) << "restored exactly, before snapping is on";
    s.strip->moveTo(1923, 300);
    EXPECT_EQ(s.strip->bounds().left, 2235 - 309) << "the right edge overrides the left";
    s.strip->moveTo(1926, 600 - 22 - 9);
    EXPECT_EQ(s.strip->bounds().top, 600 - 22) << "the second monitor's bottom, not the first's";
}

TEST(Snap, MenuItemTogglesTickAndSnapping) {
    SimStrip s;
    s.start();
    EXPECT_TRUE(s.strip->snapping());
    s.choose(MenuItemId::SnapToEdges);
    EXPECT_FALSE(s.strip->snapping());
    EXPECT_FALSE(s.window.item(MenuItemId::SnapToEdges).checked);
    s.strip->moveTo(5, 5);
    EXPECT_EQ(s.strip->bounds().left, 5);
    s.choose(MenuItemId::SnapToEdges);
    EXPECT_TRUE(s.strip->snapping());
    EXPECT_TRUE(s.window.item(MenuItemId::SnapToEdges).checked);
    s.strip->moveTo(6, 6);
    EXPECT_EQ(s.strip->bounds().left, 0);
}

TEST(WindowMoved, AMoveByTheWindowSystemIsTheStripsNewPlaceForEverything) {
    // The window manager moved the strip: clicks, the next drag and the saved place all start
    // from where the window is, not from where the strip last put it.
    SimStrip s;
    s.writeSettings("[Розміщення]\r\nTop=500\r\nLeft=500\r\n");
    s.start();
    s.window.moves.clear();
    s.strip->dispatch(WindowMoved{{800, 300}});
    EXPECT_EQ(s.strip->bounds(), Rect::fromSize(800, 300, 309, 22));
    EXPECT_TRUE(s.window.moves.empty()) << "the window is there already";

    dragHandle(s, 10, 0);
    EXPECT_EQ(s.strip->bounds().left, 810);
    s.click(s.centre(ControlId::ClosePicture));
    EXPECT_NE(s.storedSettings().find("Top=300\r\nLeft=810"), std::string::npos);
}

TEST(WindowMoved, TheSnapRuleAppliesToMovesByTheWindowSystem) {
    const struct {
        bool snap;
        Point movedTo, expected;
    } cases[] = {
        {true, {5, 400}, {0, 400}},
        {true, {700, 1040 - 22 - 3}, {700, 1018}},
        {false, {5, 400}, {5, 400}},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.writeSettings(std::string("[Стан]\r\nSnap=") + (c.snap ? "1" : "0") + "\r\n");
        s.start();
        s.window.moves.clear();
        s.strip->dispatch(WindowMoved{c.movedTo});
        EXPECT_EQ((Point{s.strip->bounds().left, s.strip->bounds().top}), c.expected);
        // The window is told only a place the snap changed.
        if (c.expected == c.movedTo) {
            EXPECT_TRUE(s.window.moves.empty());
        } else {
            EXPECT_EQ(s.window.moves, std::vector<Rect>{s.strip->bounds()});
        }
    }
}

TEST(ScreensChanged, AStripLeftOffEveryScreenComesBack) {
    SimStrip s;
    s.window.screens.push_back({Rect{1920, 0, 3840, 1080}, Rect{1920, 0, 3840, 1080}});
    s.writeSettings("[Розміщення]\r\nTop=500\r\nLeft=3000\r\n");
    s.start();
    s.window.screens.pop_back();  // the second monitor is unplugged
    s.strip->dispatch(ScreensChanged{});
    EXPECT_EQ(s.strip->bounds(), Rect::fromSize(1920 - 309, 500, 309, 22));
}

// Partly on a screen is not on it: a sliver at an edge takes no click. The strip comes wholly
// onto the work area of the monitor it is most on.
TEST(ScreensChanged, AStripPartlyOffItsWorkAreaComesWhollyOntoIt) {
    const struct {
        Point at, expected;
    } cases[] = {
        {{1500, 500}, {1500, 500}},        // wholly on the first monitor: stays
        {{1700, 500}, {1920 - 309, 500}},  // over its right edge
        {{1900, 300}, {1920, 300}},        // most on the second monitor: onto it
        {{600, 1030}, {600, 1040 - 22}},   // under the first one's panel
        {{-300, -10}, {0, 0}},
        {{3839, 1079}, {3840 - 309, 1080 - 22}},  // one pixel left on screen
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.writeSettings("[Стан]\r\nSnap=0\r\n");
        s.start();
        s.window.screens.push_back({Rect{1920, 0, 3840, 1080}, Rect{1920, 0, 3840, 1080}});
        s.strip->moveTo(c.at.x, c.at.y);
        s.strip->dispatch(ScreensChanged{});
        EXPECT_EQ((Point{s.strip->bounds().left, s.strip->bounds().top}), c.expected)
            << c.at.x << "," << c.at.y;
    }
}

// The window manager will not have the snapped place (it keeps the strip off a panel, say): its
// place is taken, and the strip does not ask again and again.
TEST(WindowMoved, AWindowManagerThatRefusesTheSnappedPlaceHasTheLastWord) {
    SimStrip s;
    s.start();
    ASSERT_TRUE(s.strip->snapping());
    s.window.moves.clear();
    s.strip->dispatch(WindowMoved{{5, 400}});
    EXPECT_EQ(s.window.moves, std::vector<Rect>{Rect::fromSize(0, 400, 309, 22)});
    s.strip->dispatch(WindowMoved{{5, 400}});  // put back
    EXPECT_EQ(s.strip->bounds(), Rect::fromSize(5, 400, 309, 22));
    EXPECT_EQ(s.window.moves.size(), 1u);

    // A later move of its own snaps again.
    s.strip->dispatch(WindowMoved{{6, 500}});
    EXPECT_EQ(s.strip->bounds(), Rect::fromSize(0, 500, 309, 22));
}
