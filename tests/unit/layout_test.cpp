#include "strip_fixture.h"

namespace {

struct Expected {
    int width;
    int image1Left;
    int image4Left;
    int barWidth;
    bool barShown;
    bool labelShown;
    bool fullItem;  // "Повний режим" offered
    bool miniItem;  // "Міні режим" offered
};

void expectMode(Strip& s, const Expected& e) {
    const TForm1& f = *s.form;
    EXPECT_EQ(f.bounds().width(), e.width);
    EXPECT_EQ(f.bounds().height(), 22);
    EXPECT_EQ(f.layout().control(ControlId::Image1).bounds.left, e.image1Left);
    EXPECT_EQ(f.layout().control(ControlId::Image4).bounds.left, e.image4Left);
    EXPECT_EQ(f.layout().control(ControlId::VolBar).bounds.width(), e.barWidth);
    EXPECT_EQ(f.layout().control(ControlId::VolBar).bounds.left, 45);
    EXPECT_EQ(f.layout().control(ControlId::Image2).bounds.left, 21);
    EXPECT_EQ(f.layout().control(ControlId::Image3).bounds.left, -2);
    // The view is told the same.
    EXPECT_EQ(s.window.bounds, f.bounds());
    EXPECT_EQ(s.window.control(ControlId::VolBar).visible, e.barShown);
    EXPECT_EQ(s.window.control(ControlId::Label1).visible, e.labelShown);
    EXPECT_EQ(s.window.control(ControlId::Image1).bounds, f.layout().control(ControlId::Image1).bounds);
    EXPECT_EQ(s.window.item(MenuItemId::N11).visible, e.fullItem);
    EXPECT_EQ(s.window.item(MenuItemId::N9).visible, e.miniItem);
}

}  // namespace

TEST(DisplayModes, StartMiniAndFullFollowTheAnchors) {
    Strip s;
    s.start();
    expectMode(s, {309, 264, 286, 219, true, false, false, true});
    s.choose(MenuItemId::N9);
    expectMode(s, {123, 78, 100, 33, false, true, true, false});
    EXPECT_EQ(s.form->layout().control(ControlId::Label1).bounds, Rect::fromSize(44, 4, 34, 14));
    s.choose(MenuItemId::N11);
    expectMode(s, {317, 272, 294, 227, true, false, false, true});
    s.choose(MenuItemId::N9);
    s.choose(MenuItemId::N11);
    expectMode(s, {317, 272, 294, 227, true, false, false, true});
}

TEST(DisplayModes, ModeChangeKeepsTheLeftEdge) {
    Strip s;
    s.writeSettings("[Розміщення]\r\nTop=300\r\nLeft=500\r\n");
    s.start();
    s.choose(MenuItemId::N9);
    EXPECT_EQ(s.form->bounds(), Rect::fromSize(500, 300, 123, 22));
}

TEST(HitTesting, LaterControlsCoverEarlierOnesAndTheBarCoversAll) {
    Strip s;
    s.start();
    const struct {
        Point at;
        ControlId expected;
    } cases[] = {
        {{0, 10}, ControlId::Image3},  // Image3 covers Image2's first column...
        {{21, 10}, ControlId::Image3},
        {{22, 10}, ControlId::Image2},
        {{45, 10}, ControlId::VolBar},  // ...the bar lies above the pictures,
        {{44, 1}, ControlId::Image2},
        {{45, 1}, ControlId::Form},   // the bar only covers its own bounds
        {{100, 1}, ControlId::Form},  // above the bar: background
        {{263, 10}, ControlId::VolBar},
        {{264, 10}, ControlId::Image1},
        {{285, 10}, ControlId::Image1},
        {{286, 10}, ControlId::Image4},  // Image4 covers Image1's last two columns
        {{308, 21}, ControlId::Image4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.form->layout().controlAt(c.at), c.expected) << c.at.x << "," << c.at.y;
    }
    s.choose(MenuItemId::N9);
    EXPECT_EQ(s.form->layout().controlAt({44, 10}), ControlId::Label1);  // over Image2's last column
    EXPECT_EQ(s.form->layout().controlAt({60, 10}), ControlId::Label1);
    EXPECT_EQ(s.form->layout().controlAt({60, 20}), ControlId::Form);
}

TEST(Clicks, PressAndReleaseOverTheSamePictureOnly) {
    Strip s;
    s.mixer = SimMixer::withSpeakers(0, 65535, 30000);
    s.start();
    const Point up = s.centre(ControlId::Image1);

    s.click(up);
    EXPECT_EQ(s.mixer.writes.size(), 1u);

    // Released elsewhere: no click.
    s.form->dispatch(MousePress{up, MouseButton::Left, false});
    s.form->dispatch(MouseRelease{{150, 30}, MouseButton::Left});
    EXPECT_EQ(s.mixer.writes.size(), 1u);

    // A double-click is one click: its second press is no click.
    s.form->dispatch(MousePress{up, MouseButton::Left, false});
    s.form->dispatch(MouseRelease{up, MouseButton::Left});
    s.form->dispatch(MousePress{up, MouseButton::Left, true});
    s.form->dispatch(MouseRelease{up, MouseButton::Left});
    EXPECT_EQ(s.mixer.writes.size(), 2u);

    // The right button clicks nothing; it opens the menu at the pointer.
    s.window.cursor = {700, 400};
    s.click(up, MouseButton::Right);
    EXPECT_EQ(s.mixer.writes.size(), 2u);
    ASSERT_EQ(s.window.popups.size(), 1u);
    EXPECT_EQ(s.window.popups[0], (Point{700, 400}));
}
