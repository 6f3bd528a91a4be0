// The strip's edges on any background: over a light and a dark backdrop, with and without a
// compositing manager, nothing of a key colour shows, what is not drawn shows the backdrop and lets
// its clicks through, and the pictures keep their colours. With a compositor the soft edges blend
// with what lies beneath; without one every pixel is the strip's own or the backdrop's.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_look.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

using namespace strip_look;

namespace {

// A pixel well inside each picture, and its colour as the pictures draw it.
struct Known {
    const char* what;
    Point at;
    Rgb colour;
};
const Known KnownPixels[] = {
    {"the handle's red square", strip_points::inside(ControlId::MoveHandle, 6, 5), {0xEC, 0x3C, 0x2C}},
    {"the handle's green square", strip_points::inside(ControlId::MoveHandle, 17, 5), {0x3E, 0xBE, 0x3A}},
    {"the handle's blue square", strip_points::inside(ControlId::MoveHandle, 6, 16), {0x20, 0x60, 0xE6}},
    {"the handle's yellow square", strip_points::inside(ControlId::MoveHandle, 17, 16), {0xFF, 0xD4, 0x20}},
    {"the chevron of \"Звук -\"", strip_points::inside(ControlId::VolumeDown, 13, 7), {0xFF, 0xFF, 0xFF}},
    {"the tile of \"Звук -\"", strip_points::inside(ControlId::VolumeDown, 12, 18), {0x06, 0x9B, 0xD1}},
    {"the chevron of \"Звук +\"", strip_points::inside(ControlId::VolumeUp, 9, 7), {0xFF, 0xFF, 0xFF}},
    {"the tile of \"Звук +\"", strip_points::inside(ControlId::VolumeUp, 5, 15), {0x0E, 0x98, 0xC7}},
    {"the cross of \"Закрити\"", strip_points::inside(ControlId::ClosePicture, 11, 11), {0xFF, 0xFF, 0xFF}},
    {"the tile of \"Закрити\"", strip_points::inside(ControlId::ClosePicture, 3, 11), {0x20, 0xC1, 0xEE}},
};

const Rect Strip = Rect::fromSize(0, 0, StripLayout::StartWidth, StripLayout::Height);

bool tinted(Rgb c) {
    return c.b - std::max(c.r, c.g) > 40;
}

bool ink(Rgb c) {
    return std::max({c.r, c.g, c.b}) < 100;
}

// Run without a compositing manager and with one.
class CleanEdges : public ::testing::TestWithParam<bool> {
protected:
    TempFolder dir;
    Desktop desk;
    std::optional<Compositor> compositor;
    Window backdrop = 0;

    void SetUp() override {
        backdrop = desk.backdrop(Rect::fromSize(0, 0, 400, 60), White);
        if (GetParam()) {
            compositor.emplace(desk);
            ASSERT_TRUE(compositor->ready()) << "xcompmgr did not start";
        }
    }

    // The context menu's "Міні режим": the last item but one.
    void chooseMiniMode(const StripProcess& strip, Window w) {
        desk.click(strip_points::Bar, 3);
        ASSERT_TRUE(eventually([&] { return desk.popupMenuOf(strip.pid()).has_value(); })) << "no menu";
        desk.key("Up");
        desk.key("Up");
        desk.key("Return");
        ASSERT_TRUE(eventually([&] { return desk.geometry(w).width() == StripLayout::MiniWidth; }))
            << "no mini strip";
    }
};

}  // namespace

TEST_P(CleanEdges, NoKeyBlueOverLightOrDarkAndWhatIsNotDrawnShowsTheBackdropAndPassesItsClicks) {
    StripProcess strip(dir.path());
    waitForStrip(desk, strip);
    std::optional<Looks> looks;
    // Drawn once the handle shows over both.
    ASSERT_TRUE(eventually([&] {
        return (looks = looksOver(desk, backdrop, Strip, strip_points::Background)) &&
               looks->light.at(strip_points::Handle) != White && looks->dark.at(strip_points::Handle) != Black;
    })) << "the strip never showed over its backdrop";

    for (const Shot* shot : {&looks->light, &looks->dark}) {
        const char* over = shot == &looks->light ? "over white" : "over black";
        const auto blue = shot->where(nearKeyBlue);
        EXPECT_TRUE(blue.empty()) << over << ", key blue at " << describe(blue, *shot);
        for (const Known& k : KnownPixels) {
            EXPECT_LE(distance(shot->at(k.at), k.colour), 8) << over << ": " << k.what << " is "
                                                             << describe({k.at}, *shot);
        }
    }
    if (GetParam()) {
        EXPECT_GT(looks->blended(), 20) << "no soft edge blends with what lies beneath";
    } else {
        EXPECT_EQ(looks->blended(), 0) << "without a compositor a pixel is the strip's or the backdrop's";
    }

    const int before = desk.pressesOn(backdrop);
    desk.click(strip_points::Background);
    EXPECT_TRUE(eventually([&] { return desk.pressesOn(backdrop) == before + 1; })) << "the click stayed";
    desk.click(strip_points::Handle);  // the handle takes its own clicks
    EXPECT_EQ(desk.pressesOn(backdrop), before + 1);
    EXPECT_EQ(strip.terminate(), 0);
}

// The mini strip's label, between "Звук -" and "Звук +": black, whole, and inside its place.
TEST_P(CleanEdges, TheMiniLabelIsWholeBlackAndInItsPlace) {
    StripProcess strip(dir.path());
    chooseMiniMode(strip, waitForStrip(desk, strip));

    StripLayout mini;
    mini.setMiniMode(true);
    const Rect place = mini.control(ControlId::MiniLabel).bounds;
    std::optional<Shot> label;
    ASSERT_TRUE(eventually([&] {
        return paintBackdrop(desk, backdrop, White, strip_points::Background) &&
               (label = shoot(desk, place))->where(ink).size() > 30;
    })) << "no label";
    const auto blue = label->where(tinted);
    EXPECT_TRUE(blue.empty()) << "the label is tinted blue: " << describe(blue, *label);
    const auto all = label->where(ink);
    int first = place.right, last = place.left;
    for (const Point& p : all) {
        first = std::min(first, p.x);
        last = std::max(last, p.x);
    }
    // Not cut at its place's edge, and seven letters long.
    EXPECT_LT(last, place.right - 1) << "the text runs to the edge of its place: cut";
    EXPECT_GT(last - first, place.width() * 3 / 4) << "the text is " << last - first + 1 << " pixels wide";
    EXPECT_EQ(strip.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Compositing, CleanEdges, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithACompositor") : std::string("WithoutOne");
                         });

// A compositing manager that starts while the strip is up is used at once, and one that stops
// leaves it clean and see-through as before.
TEST(CompositorComesAndGoes, TheStripFollowsIt) {
    TempFolder dir;
    Desktop desk;
    const Window backdrop = desk.backdrop(Rect::fromSize(0, 0, 400, 60), White);
    StripProcess strip(dir.path());
    waitForStrip(desk, strip);
    const auto clean = [&](bool blending) {
        const auto looks = looksOver(desk, backdrop, Strip, strip_points::Background);
        return looks && looks->light.where(nearKeyBlue).empty() && looks->dark.where(nearKeyBlue).empty() &&
               looks->light.at(strip_points::Handle) != White &&
               (blending ? looks->blended() > 20 : looks->blended() == 0);
    };
    ASSERT_TRUE(eventually([&] { return clean(false); })) << "the strip is not clean to begin with";

    Compositor compositor(desk);
    ASSERT_TRUE(compositor.ready()) << "xcompmgr did not start";
    EXPECT_TRUE(eventually([&] { return clean(true); })) << "the soft edges do not blend";

    ASSERT_TRUE(compositor.stop());
    EXPECT_TRUE(eventually([&] { return clean(false); })) << "the strip is not as it was";
    const int before = desk.pressesOn(backdrop);
    desk.click(strip_points::Background);
    EXPECT_TRUE(eventually([&] { return desk.pressesOn(backdrop) == before + 1; })) << "the click stayed";
    EXPECT_EQ(strip.terminate(), 0);
}
