/*
 * Checks how the strip finds its volume control at start, follows it while running and lets it go
 * at exit. start() looks through the destinations for speakers, takes the range and level of their
 * control into the bar, or shows one message and goes on without a mixer. Later changes are queued
 * by externalChange() and reach the bar only through deliverChanges(). destroy() closes the mixer,
 * so the handle counts are read after it.
 */
#include "strip_fixture.h"

namespace {

using Dest = SimMixer::Destination;
constexpr std::uint32_t Speakers = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr std::uint32_t Headphones = MIXERLINE_COMPONENTTYPE_DST_HEADPHONES;

}  // namespace

TEST(OpenMixer, FindsTheFirstSpeakersDestination) {
    const struct {
        const char* name;
        // Order and kind both matter: with headphones first and speakers second, control 12 is
        // taken, and with two speakers the first one's control 11 wins. Headphones are never a
        // fallback, even when they have a volume control.
        std::vector<Dest> destinations;
        std::optional<std::uint32_t> control;  // expected control id; none: no mixer
    } cases[] = {
        {"speakers first", {{Speakers, 1, MixerControl{11, 0, 65535}}}, 11},
        {"speakers second",
         {{Headphones, 1, MixerControl{11, 0, 65535}}, {Speakers, 2, MixerControl{12, 0, 65535}}},
         12},
        {"two speakers",
         {{Speakers, 1, MixerControl{11, 0, 65535}}, {Speakers, 2, MixerControl{12, 0, 65535}}},
         11},
        {"no speakers", {{Headphones, 1, MixerControl{11, 0, 65535}}}, std::nullopt},
        {"no destinations", {}, std::nullopt},
        {"speakers without volume", {{Speakers, 1, std::nullopt}}, std::nullopt},
    };
    for (const auto& c : cases) {
        Strip s;
        s.mixer = SimMixer{};
        s.mixer.devices = {SimMixer::Device{c.destinations}};
        // Each control has its own level, so the bar position also shows which one was read: 20000
        // for control 11, 30000 for control 12.
        s.mixer.values = {{11, 20000}, {12, 30000}};
        s.start();
        const auto& state = s.form->mixerState();
        EXPECT_EQ(state.MixerAvailable, c.control.has_value()) << c.name;
        if (c.control) {
            EXPECT_EQ(state.VolumeControl.ControlId, *c.control) << c.name;
            EXPECT_EQ(s.form->bar().position(), static_cast<int>(s.mixer.values[*c.control])) << c.name;
            EXPECT_TRUE(s.window.messages.empty()) << c.name;
        } else {
            // A missing speakers line and a speakers line without a volume control end the same
            // way, with a single message.
            ASSERT_EQ(s.window.messages.size(), 1u) << c.name;
        }
    }
}

TEST(OpenMixer, NoUsableControlShowsTheMessageBeforeTheStripAndLeavesTheBarAlone) {
    const struct {
        const char* name;
        // Applied before start(), because the search for the control happens there. Each row stops
        // the search at a different stage, from no device at all to a control that is found but
        // cannot be read.
        void (*breakIt)(SimMixer&);
    } cases[] = {
        {"no device", [](SimMixer& m) { m.devices.clear(); }},
        {"open fails", [](SimMixer& m) { m.failOpen = true; }},
        {"volume control cannot be found", [](SimMixer& m) { m.failVolumeControl = true; }},
        {"volume control cannot be read", [](SimMixer& m) { m.failRead = true; }},
    };
    for (const auto& c : cases) {
        Strip s;
        c.breakIt(s.mixer);
        // Starts as true so that the check below fails unless the hook really ran while the strip
        // was still hidden.
        bool visibleDuringMessage = true;
        s.window.onMessage = [&](const auto&) { visibleDuringMessage = s.window.visible; };
        s.start();

        ASSERT_EQ(s.window.messages.size(), 1u) << c.name;
        EXPECT_EQ(s.window.messages[0].caption, "Регулятор звуку QX");
        EXPECT_EQ(s.window.messages[0].text, "Hемає міксера!!!");
        EXPECT_EQ(s.window.messages[0].kind, MessageKind::Plain);
        EXPECT_FALSE(visibleDuringMessage) << c.name;
        EXPECT_TRUE(s.window.visible) << c.name;
        EXPECT_FALSE(s.form->mixerState().MixerAvailable) << c.name;
        // The last two rows fail after the mixer has been opened, so start() has to close the
        // handle itself on those paths.
        EXPECT_EQ(s.mixer.openHandles, 0) << c.name << ": a handle left open";
        // The bar keeps its first range, 0 to 100, since no control gave it another.
        EXPECT_EQ(s.window.barMinimum, 0);
        EXPECT_EQ(s.window.barMaximum, 100);
        EXPECT_EQ(s.window.barPosition, 0);

        // Every level command and change report is now ignored.
        s.click(s.centre(ControlId::Image1));
        s.click(s.centre(ControlId::VolBar));
        s.mixer.externalChange(7, 50000);
        s.mixer.deliverChanges();
        EXPECT_TRUE(s.mixer.writes.empty()) << c.name;
        EXPECT_EQ(s.window.barPosition, 0) << c.name;

        // No close of a mixer that was never found.
        const int closes = s.mixer.closes;
        s.form->destroy();
        // Compared with the count before destroy(), not with zero, because a start that failed
        // after opening has already closed its handle once.
        EXPECT_EQ(s.mixer.closes, closes) << c.name;
    }
}

TEST(OpenMixer, LoadsAnyValidRange) {
    // A minimum above the bar's first maximum of 100, and ranges below zero, load without error.
    const struct {
        std::int32_t minimum, maximum;
        // Levels travel as unsigned 32-bit values even when the range is signed: -50 is held as
        // 4294967246, and the cast back to a signed number in the last check gives -50 again. The
        // row 5, 5, 5 is a range with a single value, which must load as well.
        std::uint32_t level;
    } cases[] = {
        {0, 65535, 30000}, {500, 1000, 700}, {-100, -10, static_cast<std::uint32_t>(-50)}, {5, 5, 5}};
    for (const auto& c : cases) {
        Strip s;
        s.mixer = SimMixer::withSpeakers(c.minimum, c.maximum, c.level);
        s.start();
        EXPECT_TRUE(s.window.messages.empty()) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(s.window.barMinimum, c.minimum);
        EXPECT_EQ(s.window.barMaximum, c.maximum);
        EXPECT_EQ(s.window.barPosition, static_cast<std::int32_t>(c.level));
    }
}

TEST(MixCtrlChange, BarFollowsChangesMadeElsewhere) {
    Strip s;
    s.mixer = SimMixer::withSpeakers(0, 65535, 1000);
    s.start();
    s.mixer.externalChange(7, 42000);
    EXPECT_EQ(s.window.barPosition, 1000) << "a report is handled from the loop, not at once";
    // Exactly one report was waiting, and the bar moves from 1000 to 42000 only when it is handed
    // over.
    EXPECT_EQ(s.mixer.deliverChanges(), 1);
    EXPECT_EQ(s.window.barPosition, 42000);

    // In mini mode and while hidden the bar still follows.
    s.choose(MenuItemId::N9);
    s.choose(MenuItemId::N2);
    s.mixer.externalChange(7, 12345);
    s.mixer.deliverChanges();
    EXPECT_EQ(s.form->bar().position(), 12345);

    // Minimised: reports are ignored, and nothing is re-read on restore.
    s.window.minimised = true;
    s.mixer.externalChange(7, 600);
    // The report is used up while the window is minimised, so the level 600 never reaches the bar:
    // after the restore it still shows 12345 until another report arrives.
    s.mixer.deliverChanges();
    s.window.minimised = false;
    EXPECT_EQ(s.form->bar().position(), 12345);

    // A failed read keeps the last value read.
    s.mixer.failRead = true;
    s.mixer.externalChange(7, 5);
    // The report does arrive here, but the read it leads to fails. The bar must not fall to 0 or
    // take the new level 5.
    s.mixer.deliverChanges();
    EXPECT_EQ(s.form->bar().position(), 12345);
}

TEST(MixerLifecycle, ClosedAtExitOnlyWhenFound) {
    Strip s;
    s.start();
    EXPECT_EQ(s.mixer.openHandles, 1);
    s.click(s.centre(ControlId::Image4));
    EXPECT_TRUE(s.window.quitRequested);
    // The click only asks the loop to quit; the handle opened by start() is checked after
    // destroy(), which must bring the count from 1 back to 0.
    s.form->destroy();
    EXPECT_EQ(s.mixer.openHandles, 0);
}
