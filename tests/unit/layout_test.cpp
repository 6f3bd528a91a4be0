/*
 * Checks where the strip puts its controls and which of them a point belongs to. Settings and
 * volume are given before start(); the tests then change mode, resize or press, and compare the
 * core's layout with what the fake window was told. Controls at the left stay put, those at the
 * right keep their distance from the right edge, and the bar takes up the difference. Where
 * controls overlap, a fixed stacking order decides, and hidden controls take no part.
 */
#include "strip_fixture.h"

namespace {

// Holds only what changes with the mode; fixed positions are written into expectMode. In each set
// used here VolumeUp starts 45 and ClosePicture 23 pixels before the right edge, and the bar is 90
// narrower than the strip: 309 gives 264, 286 and 219.
struct Expected {
    int width;
    int volumeUpLeft;
    int closeLeft;
    int barWidth;
    bool barShown;
    bool labelShown;
    bool fullItem;  // "Повний режим" offered
    bool miniItem;  // "Міні режим" offered
};

void expectMode(SimStrip& s, const Expected& e) {
    const Strip& f = *s.strip;
    EXPECT_EQ(f.bounds().width(), e.width);
    EXPECT_EQ(f.bounds().height(), 22);
    EXPECT_EQ(f.layout().control(ControlId::VolumeUp).bounds.left, e.volumeUpLeft);
    EXPECT_EQ(f.layout().control(ControlId::ClosePicture).bounds.left, e.closeLeft);
    // Checked even in mini mode, where the bar is hidden: its bounds go on following the width,
    // 123 - 90 = 33.
    EXPECT_EQ(f.layout().control(ControlId::LevelBar).bounds.width(), e.barWidth);
    EXPECT_EQ(f.layout().control(ControlId::LevelBar).bounds.left, 45);
    EXPECT_EQ(f.layout().control(ControlId::VolumeDown).bounds.left, 21);
    EXPECT_EQ(f.layout().control(ControlId::MoveHandle).bounds.left, -2);
    // The view is told the same.
    EXPECT_EQ(s.window.bounds, f.bounds());
    EXPECT_EQ(s.window.control(ControlId::LevelBar).visible, e.barShown);
    EXPECT_EQ(s.window.control(ControlId::MiniLabel).visible, e.labelShown);
    EXPECT_EQ(s.window.control(ControlId::VolumeUp).bounds, f.layout().control(ControlId::VolumeUp).bounds);
    EXPECT_EQ(s.window.item(MenuItemId::FullMode).visible, e.fullItem);
    EXPECT_EQ(s.window.item(MenuItemId::MiniMode).visible, e.miniItem);
}

}  // namespace

TEST(DisplayModes, StartMiniAndFullFollowTheAnchors) {
    SimStrip s;
    s.start();
    expectMode(s, {309, 264, 286, 219, true, false, false, true});
    s.choose(MenuItemId::MiniMode);
    expectMode(s, {123, 78, 100, 33, false, true, true, false});
    // Columns 44 to 77, so the label ends just where VolumeUp begins at 78 and covers the last
    // column of VolumeDown.
    EXPECT_EQ(s.strip->layout().control(ControlId::MiniLabel).bounds, Rect::fromSize(44, 4, 34, 14));
    s.choose(MenuItemId::FullMode);
    // Coming back from mini mode gives 317, not the 309 of the start: all 8 extra pixels go to the
    // bar, 219 to 227. The second round trip below must not add another 8.
    expectMode(s, {317, 272, 294, 227, true, false, false, true});
    s.choose(MenuItemId::MiniMode);
    s.choose(MenuItemId::FullMode);
    expectMode(s, {317, 272, 294, 227, true, false, false, true});
}

TEST(DisplayModes, ModeChangeKeepsTheLeftEdge) {
    SimStrip s;
    s.writeSettings("[Розміщення]\r\nTop=300\r\nLeft=500\r\n");
    s.start();
    s.choose(MenuItemId::MiniMode);
    EXPECT_EQ(s.strip->bounds(), Rect::fromSize(500, 300, 123, 22));
}

TEST(DisplayModes, AStripTheSystemMaximisedHasItsRightControlsAtTheRightEdgeAndTheBarStretched) {
    SimStrip s;
    s.writeSettings("[Розміщення]\r\nTop=300\r\nLeft=500\r\n");
    s.start();
    // Forgets any moves made while starting, so that one found after the resize could only be the
    // strip's reply to it.
    s.window.moves.clear();
    s.strip->dispatch(WindowResized{1280, 770});
    const Strip& f = *s.strip;
    EXPECT_EQ(f.bounds(), Rect::fromSize(500, 300, 1280, 770));
    EXPECT_TRUE(s.window.moves.empty()) << "the window has that size already";
    // 971 is 1280 - 309, the width gained; it shifts the right-hand controls and widens the bar.
    EXPECT_EQ(f.layout().control(ControlId::VolumeUp).bounds.left, 264 + 971);
    EXPECT_EQ(f.layout().control(ControlId::ClosePicture).bounds.left, 286 + 971);
    EXPECT_EQ(f.layout().control(ControlId::LevelBar).bounds, Rect::fromSize(45, 3, 219 + 971, 17));
    EXPECT_EQ(f.layout().control(ControlId::VolumeDown).bounds.left, 21);
    EXPECT_EQ(s.window.control(ControlId::ClosePicture).bounds,
              f.layout().control(ControlId::ClosePicture).bounds);
    EXPECT_EQ(s.window.control(ControlId::LevelBar).bounds, f.layout().control(ControlId::LevelBar).bounds);
    // What the pointer hits follows the controls.
    EXPECT_EQ(f.layout().controlAt({1280 - 5, 10}), ControlId::ClosePicture);
    // Column 300 belonged to ClosePicture at the old width; the bar now covers 45 to 1234.
    EXPECT_EQ(f.layout().controlAt({300, 10}), ControlId::LevelBar);
    // A size of nothing is no size.
    s.strip->dispatch(WindowResized{0, 22});
    // One zero side is enough to drop the whole event, and the earlier width stays.
    EXPECT_EQ(f.bounds().width(), 1280);
}

TEST(HitTesting, LaterControlsCoverEarlierOnesAndTheBarCoversAll) {
    SimStrip s;
    s.start();
    // A control owns its left column but not the one at left plus width: the bar is 45 + 219, so
    // 263 is its last column and 264 is VolumeUp. Its rows start at 3, which leaves row 1 to what
    // lies below.
    const struct {
        Point at;
        ControlId expected;
    } cases[] = {
        {{0, 10}, ControlId::MoveHandle},  // the handle covers volume-down's first column...
        {{21, 10}, ControlId::MoveHandle},
        {{22, 10}, ControlId::VolumeDown},
        {{45, 10}, ControlId::LevelBar},  // ...the bar lies above the pictures,
        {{44, 1}, ControlId::VolumeDown},
        {{45, 1}, ControlId::Background},   // the bar only covers its own bounds
        {{100, 1}, ControlId::Background},  // above the bar: background
        {{263, 10}, ControlId::LevelBar},
        {{264, 10}, ControlId::VolumeUp},
        {{285, 10}, ControlId::VolumeUp},
        {{286, 10}, ControlId::ClosePicture},  // close covers volume-up's last two columns
        {{308, 21}, ControlId::ClosePicture},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.strip->layout().controlAt(c.at), c.expected) << c.at.x << "," << c.at.y;
    }
    s.choose(MenuItemId::MiniMode);
    EXPECT_EQ(s.strip->layout().controlAt({44, 10}), ControlId::MiniLabel);  // over volume-down's last column
    // Column 60 lies inside the bar's bounds as well, 45 to 77 in mini mode, but a hidden bar
    // cannot be hit.
    EXPECT_EQ(s.strip->layout().controlAt({60, 10}), ControlId::MiniLabel);
    EXPECT_EQ(s.strip->layout().controlAt({60, 20}), ControlId::Background);
}

TEST(Clicks, PressAndReleaseOverTheSamePictureOnly) {
    SimStrip s;
    // A middle level leaves room for both upward steps, 36553 and then 43106. At the top a click
    // would write nothing and could not be counted.
    s.volume = SimVolume::at(0, 65535, 30000);
    s.start();
    const Point up = s.centre(ControlId::VolumeUp);

    s.click(up);
    EXPECT_EQ(s.volume.writes.size(), 1u);

    // Released elsewhere: no click.
    s.strip->dispatch(MousePress{up, MouseButton::Left, false});
    s.strip->dispatch(MouseRelease{{150, 30}, MouseButton::Left});
    EXPECT_EQ(s.volume.writes.size(), 1u);

    // A double-click is one click: its second press is no click.
    s.strip->dispatch(MousePress{up, MouseButton::Left, false});
    s.strip->dispatch(MouseRelease{up, MouseButton::Left});
    s.strip->dispatch(MousePress{up, MouseButton::Left, true});
    s.strip->dispatch(MouseRelease{up, MouseButton::Left});
    // One write from before and one for the pair; if the second press counted there would be
    // three.
    EXPECT_EQ(s.volume.writes.size(), 2u);

    // The right button clicks nothing; it opens the menu at the pointer.
    s.window.cursor = {700, 400};
    s.click(up, MouseButton::Right);
    EXPECT_EQ(s.volume.writes.size(), 2u);
    ASSERT_EQ(s.window.popups.size(), 1u);
    EXPECT_EQ(s.window.popups[0], (Point{700, 400}));
}

TEST(HitTesting, TheViewIsToldTooltipsPointersPicturesAndWhichControlLiesOnTop) {
    SimStrip s;
    s.start();
    std::vector<ControlId> order;
    for (const ControlView& c : s.window.view.controls) {
        order.push_back(c.id);
    }
    // Order matters where bounds overlap: ClosePicture before VolumeUp gives it column 286, and
    // MoveHandle before VolumeDown gives it column 21.
    const std::vector<ControlId> topmostFirst{ControlId::LevelBar,     ControlId::MiniLabel,
                                              ControlId::ClosePicture, ControlId::MoveHandle,
                                              ControlId::VolumeDown,   ControlId::VolumeUp};
    EXPECT_EQ(order, topmostFirst);
    const struct {
        ControlId id;
        ControlKind kind;
        const char* picture;
        const char* tooltip;
        PointerShape pointer;
    } cases[] = {
        {ControlId::VolumeUp, ControlKind::Button, "volume-up", "Звук +", PointerShape::Hand},
        {ControlId::VolumeDown, ControlKind::Button, "volume-down", "Звук -", PointerShape::Hand},
        {ControlId::MoveHandle, ControlKind::Button, "move-handle", "Перемістити", PointerShape::Hand},
        {ControlId::ClosePicture, ControlKind::Button, "close", "Закрити", PointerShape::Hand},
        {ControlId::MiniLabel, ControlKind::Label, "", "", PointerShape::Arrow},
        {ControlId::LevelBar, ControlKind::Bar, "", "Контроль", PointerShape::Arrow},
    };
    for (const auto& c : cases) {
        const ControlView& shown = s.window.control(c.id);
        EXPECT_EQ(shown.kind, c.kind) << c.tooltip;
        EXPECT_EQ(shown.picture, c.picture) << c.tooltip;
        EXPECT_EQ(shown.tooltip, c.tooltip);
        EXPECT_EQ(shown.pointer, c.pointer) << c.tooltip;
    }
    EXPECT_EQ(s.window.control(ControlId::MiniLabel).text, "Брімзек");

    // Where controls overlap, the view finds the one the core finds.
    const struct {
        Point at;
        ControlId under;
    } points[] = {
        {{287, 10}, ControlId::ClosePicture},  // over "Звук +" too
        {{50, 10}, ControlId::LevelBar},       // over the label's place, which is hidden
        {{44, 10}, ControlId::VolumeDown},    {{5, 5}, ControlId::MoveHandle},
        {{150, 1}, ControlId::Background},  // above the bar
    };
    // Window and layout are asked separately, so a stacking order that differs in one of them
    // fails. Column 44 is VolumeDown here because the label, which has it in mini mode, is hidden.
    for (const auto& p : points) {
        EXPECT_EQ(s.window.controlUnder(p.at), p.under) << p.at.x << "," << p.at.y;
        EXPECT_EQ(s.strip->layout().controlAt(p.at), p.under) << p.at.x << "," << p.at.y;
    }
}
