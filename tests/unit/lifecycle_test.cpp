/*
 * Runs a strip through its start and the ways it can end, against a simulated window, icon, volume
 * and settings store that record what the strip does to them. Conditions such as the volume level
 * or a read-only settings file are set before start(); clicks, events and moves follow it. Ending
 * saves the place first, and a failed save has two outcomes: a click on the close picture leaves
 * the strip running, while the end of the session still goes through.
 */
#include "strip_fixture.h"

TEST(Start, FirstStartShowsTheStripAtTheOriginWithSnapAndIcon) {
    SimStrip s;
    s.volume = SimVolume::at(0, 65535, 30000);
    s.start();
    EXPECT_EQ(s.window.bounds, Rect::fromSize(0, 0, 309, 22));
    EXPECT_EQ(s.window.view.title, "Регулятор звуку");
    EXPECT_TRUE(s.window.visible);
    EXPECT_EQ(s.window.taskbarHidden, 1);
    EXPECT_TRUE(s.strip->snapping());
    EXPECT_TRUE(s.window.item(MenuItemId::SnapToEdges).checked);
    EXPECT_EQ(s.icon.shows, std::vector<std::string>{"Регулятор звуку"});
    EXPECT_EQ(s.window.view.bar.position, 30000);
    EXPECT_TRUE(s.window.messages.empty());
}

TEST(Close, SavesRemovesTheIconEndsTheLoopAndClosesTheMixer) {
    const struct {
        const char* name;
        Event request;
        bool viaMenu;
    } cases[] = {
        {"close picture", MousePress{}, false},
        {"system close", CloseRequest{}, false},
        {"end of the session", EndRequest{}, false},
        {"menu", MenuChoice{MenuItemId::Close, {}}, true},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.start();
        // Away from the first start's origin, so finding Top=50 below proves that the moved place
        // was saved.
        s.strip->moveTo(100, 50);
        // The empty MousePress only marks this case and is never dispatched; a click at the
        // picture's centre takes its place.
        if (std::holds_alternative<MousePress>(c.request)) {
            s.click(s.centre(ControlId::ClosePicture));
        } else {
            s.strip->dispatch(c.request);
        }
        EXPECT_TRUE(s.window.quitRequested) << c.name;
        EXPECT_EQ(s.icon.hides, 1) << c.name;
        EXPECT_NE(s.storedSettings().find("Top=50"), std::string::npos) << c.name;
        // The mixer is checked only after destroy(), the last step of the shutdown.
        s.strip->destroy();
        EXPECT_FALSE(s.volume.isOpen) << c.name;
    }
}

TEST(Close, AFailedSaveShowsTheErrorAndTheProgramGoesOn) {
    SimStrip s;
    // Nothing can be written beside the executable.
    s.settings.readOnly.insert(SimStrip::SettingsFile);
    s.start();
    s.click(s.centre(ControlId::ClosePicture));

    const std::string path = SimStrip::SettingsFile;
    ASSERT_EQ(s.window.messages.size(), 1u);
    EXPECT_EQ(s.window.messages[0].caption, "Регулятор звуку QX");
    EXPECT_EQ(s.window.messages[0].text, "Unable to write to " + path + ".");
    EXPECT_EQ(s.window.messages[0].kind, MessageKind::Error);
    EXPECT_FALSE(s.window.quitRequested);
    EXPECT_EQ(s.icon.hides, 0);
    EXPECT_TRUE(s.window.visible);
    EXPECT_FALSE(s.strip->closing());

    // The strip still works after the error.
    s.click(s.centre(ControlId::VolumeUp));
    EXPECT_EQ(s.window.view.bar.position, 6553);
}

TEST(End, AFailedSaveIsToldWithoutABoxAndTheProgramStillEnds) {
    // A logout must never wait on a box nobody answers; a second request ends it all the same.
    SimStrip s;
    s.settings.readOnly.insert(SimStrip::SettingsFile);
    s.start();
    s.strip->dispatch(EndRequest{});
    s.strip->dispatch(EndRequest{});

    const std::string path = SimStrip::SettingsFile;
    EXPECT_TRUE(s.window.messages.empty());
    // Exactly one entry after two requests, so the second adds no further report. Unlike the box's
    // text, this one has no full stop.
    EXPECT_EQ(s.window.errors, std::vector<std::string>{"Unable to write to " + path});
    EXPECT_TRUE(s.window.quitRequested);
    EXPECT_EQ(s.icon.hides, 1);
    EXPECT_TRUE(s.strip->closing());
}

TEST(End, WithoutTheLoopOnlyThePlaceIsSavedAndOnlyOnce) {
    SimStrip s;
    s.start();
    s.strip->moveTo(120, 70);
    s.strip->saveBeforeExit();
    EXPECT_NE(s.storedSettings().find("Top=70"), std::string::npos);
    EXPECT_EQ(s.icon.hides, 0) << "the display is gone: nothing is asked of it";

    // After a close the place is saved already; nothing is written again.
    SimStrip closed;
    closed.start();
    closed.click(closed.centre(ControlId::ClosePicture));
    // Emptying the store makes a second write show up as a file that exists again.
    closed.settings.files.clear();
    closed.strip->saveBeforeExit();
    EXPECT_FALSE(closed.hasSettings());
}
