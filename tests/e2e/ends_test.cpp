#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "support/ini/cp1251.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

// Every way the program is ended from outside saves the strip's place and ends it: a logout's
// SIGTERM, Ctrl-C, the terminal closed, the X server gone; also while a box or the menu is open.

namespace {

const char* const Caption = "Регулятор звуку QX";

std::string storedSettings(const TempFolder& dir) {
    return cp1251ToUtf8(readBytes(dir.path() / "volume-strip.ini"));
}

std::string placeSaved(Point at) {
    return "[Розміщення]\r\nTop=" + std::to_string(at.y) + "\r\nLeft=" + std::to_string(at.x) +
           "\r\n[Стан]\r\nSnap=1\r\n";
}

// No way to a mixer: neither a sound server nor ALSA.
std::vector<std::pair<std::string, std::string>> noMixer(const TempFolder& dir) {
    const auto config = dir.path() / "no-mixer.conf";
    std::ofstream(config) << "# nothing here\n";
    return {{"ALSA_CONFIG_PATH", config.string()},
            {"PULSE_SERVER", "unix:" + (dir.path() / "no-server").string()}};
}

std::optional<Window> waitForBox(Desktop& desk, const StripProcess& strip) {
    std::optional<Window> box;
    eventually([&] { return (box = desk.viewableWindowOf(strip.pid(), Caption)).has_value(); });
    return box;
}

}  // namespace

TEST(Ends, EachTerminationSignalSavesTheRealPlaceAndEnds) {
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        Desktop desk;
        StripProcess strip(dir.path());
        const Window w = waitForStrip(desk, strip);
        desk.moveWindow(w, {400, 250});
        ASSERT_TRUE(eventually([&] { return desk.geometry(w).left == 400; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the strip hears of it
        EXPECT_EQ(strip.terminate(c.signal), 0);
        EXPECT_EQ(storedSettings(dir), placeSaved({400, 250}));
    }
}

TEST(Ends, ATerminationRequestEndsTheProgramWhileTheStartUpBoxIsOpen) {
    TempFolder dir;
    Desktop desk;
    StripProcess strip(dir.path(), noMixer(dir));
    ASSERT_TRUE(waitForBox(desk, strip).has_value()) << "the no-mixer box never came";
    EXPECT_EQ(strip.terminate(), 0);
    EXPECT_EQ(storedSettings(dir), placeSaved({0, 0}));
}

TEST(Ends, ATerminationRequestEndsTheProgramWhileTheMenuIsOpen) {
    TempFolder dir;
    Desktop desk;
    StripProcess strip(dir.path());
    waitForStrip(desk, strip);
    desk.click(strip_points::Bar, 3);
    ASSERT_TRUE(eventually([&] { return desk.popupMenuOf(strip.pid()).has_value(); }));
    EXPECT_EQ(strip.terminate(), 0);
    EXPECT_EQ(storedSettings(dir), placeSaved({0, 0}));
}

TEST(Ends, ASaveThatFailsAtALogoutIsToldOnStandardErrorAndTheProgramStillEnds) {
    // Root may write anywhere: the strip runs as "nobody" in a folder that only root may change,
    // its home folder too, so that no place at all can be written.
    TempFolder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    Desktop desk;
    auto environment = noMixer(dir);
    environment.emplace_back("HOME", dir.path().string());
    StripProcess strip(dir.path(), environment, /*user=*/65534);
    ASSERT_TRUE(answerBox(desk, strip.pid(), Caption));
    waitForStrip(desk, strip);

    // The user's close: the error box, and the strip stays, as ever.
    desk.click(strip_points::Close);
    const auto box = waitForBox(desk, strip);
    ASSERT_TRUE(box.has_value());

    // A logout with that box still open: no second box, and the program ends.
    EXPECT_EQ(strip.terminate(), 0);
    const auto tried = dir.path() / ".config/volume-strip/volume-strip.ini";
    EXPECT_NE(strip.errors().find("volume-strip: Unable to write to " + tried.string()), std::string::npos)
        << strip.errors();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "volume-strip.ini"));
    EXPECT_FALSE(std::filesystem::exists(tried));
}

TEST(Ends, TheXServerGoingAwaySavesThePlace) {
    TempFolder dir;
    Point place{321, 123};
    {
        OwnDisplay display({"Xvfb", "-screen", "0", "1280x800x24"}, /*windowManager=*/false);
        ASSERT_TRUE(display.ready());
        StripProcess strip(dir.path());
        {
            // Closed before the server goes, or Xlib would end the test with it.
            Desktop desk;
            const Window w = waitForStrip(desk, strip);
            desk.moveWindow(w, place);
            ASSERT_TRUE(eventually([&] { return desk.geometry(w).left == place.x; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the strip hears of it
        }
        display.kill();
        EXPECT_NE(strip.wait(), -1) << "still running without its display";
    }
    EXPECT_EQ(storedSettings(dir), placeSaved(place));
}
