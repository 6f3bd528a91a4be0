#include "strip_fixture.h"

TEST(Start, FirstStartShowsTheStripAtTheOriginWithSnapAndIcon) {
    Strip s;
    s.mixer = SimMixer::withSpeakers(0, 65535, 30000);
    s.start();
    EXPECT_EQ(s.window.bounds, Rect::fromSize(0, 0, 309, 22));
    EXPECT_EQ(s.window.title, "Регулятор звуку");
    EXPECT_TRUE(s.window.visible);
    EXPECT_EQ(s.window.taskbarHidden, 1);
    EXPECT_TRUE(s.form->ScreenSnap());
    EXPECT_TRUE(s.window.item(MenuItemId::N4).checked);
    ASSERT_EQ(s.tray.added.size(), 1u);
    EXPECT_EQ(s.tray.added[0].tip, "Регулятор звуку");
    EXPECT_EQ(s.window.barPosition, 30000);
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
        {"menu", MenuChoice{MenuItemId::N6}, true},
    };
    for (const auto& c : cases) {
        Strip s;
        s.start();
        s.form->moveTo(100, 50);
        if (std::holds_alternative<MousePress>(c.request)) {
            s.click(s.centre(ControlId::Image4));
        } else {
            s.form->dispatch(c.request);
        }
        EXPECT_TRUE(s.window.quitRequested) << c.name;
        EXPECT_EQ(s.tray.removed.size(), 1u) << c.name;
        EXPECT_NE(s.settings().find("Top=50"), std::string::npos) << c.name;
        s.form->destroy();
        EXPECT_EQ(s.mixer.openHandles, 0) << c.name;
    }
}

TEST(Close, AFailedSaveShowsTheErrorAndTheProgramGoesOn) {
    Strip s;
    // The executable's folder is gone: nothing can be written beside it.
    const auto folder = s.dir.path() / "gone";
    s.profiles.setExecutablePath((folder / "volume-strip").string());
    s.start();
    s.click(s.centre(ControlId::Image4));

    const std::string path = (folder / "volume-strip.ini").string();
    ASSERT_EQ(s.window.messages.size(), 1u);
    EXPECT_EQ(s.window.messages[0].caption, "Регулятор звуку QX");
    EXPECT_EQ(s.window.messages[0].text, "Unable to write to " + path + ".");
    EXPECT_EQ(s.window.messages[0].kind, MessageKind::Error);
    EXPECT_FALSE(s.window.quitRequested);
    EXPECT_TRUE(s.tray.removed.empty());
    EXPECT_TRUE(s.window.visible);
    EXPECT_FALSE(s.form->closing());

    // The strip still works after the error.
    s.click(s.centre(ControlId::Image1));
    EXPECT_EQ(s.window.barPosition, 6553);
}
