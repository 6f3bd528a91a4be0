#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

const std::string SoundServer = std::string(STRIP_SOURCE_DIR) + "/scripts/sound-server.sh";

// CPU time of all of a process's threads, in clock ticks.
long cpuTicks(int pid) {
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The thread name sits in parentheses and may itself hold spaces or ")", so splitting
        // starts after the last one, at field 3, the state.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stol(field);
            if (i == 15)
                stime = std::stol(field);
        }
        total += utime + stime;
    }
    return total;
}

}  // namespace

// The sound server dies and comes back, again and again, under a running strip.
TEST(SoundServerOnDesktop, TheStripSurvivesItsSoundServerRestartingTwentyTimes) {
    TempFolder dir;
    Desktop desk;
    const std::string sound = (dir.path() / "sound").string();
    const std::string pactl = "PULSE_SERVER=unix:" + sound + "/pulse/native pactl ";
    ASSERT_EQ(std::system((SoundServer + " start " + sound + " >/dev/null").c_str()), 0);
    auto setVolume = [&](int raw) {
        return std::system((pactl + "set-sink-volume @DEFAULT_SINK@ " + std::to_string(raw)).c_str()) == 0;
    };
    ASSERT_TRUE(setVolume(65536));

    StripProcess strip(dir.path(), {{"PULSE_SERVER", "unix:" + sound + "/pulse/native"}});
    const Rect at = desk.geometry(waitForStrip(desk, strip));
    auto filled = [&](double f) { return barFilledAround(desk, at, f); };
    // A full bar proves the strip is connected before the first kill.
    ASSERT_TRUE(eventually([&] { return filled(0.9); }));

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Read afresh each round, since every restart gives the server a new pid.
        std::ifstream pidFile(sound + "/pulse/pid");
        int pid = 0;
        ASSERT_TRUE(pidFile >> pid);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);

        // Away: the strip stays, takes a click without harm, and does not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        desk.click(strip_points::VolumeUp);
        const long before = cpuTicks(strip.pid());
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // With the usual 100 ticks a second, 5 ticks are 50 ms of the one-second wait.
        EXPECT_LE(cpuTicks(strip.pid()) - before, 5) << "busy while the sound server is away";
        ASSERT_TRUE(strip.running());

        // Back, at another level: the bar shows it and the buttons work again.
        ASSERT_EQ(std::system((SoundServer + " start " + sound + " >/dev/null").c_str()), 0);
        // Levels alternate so that a stale bar cannot pass: an even round sets 6554 of 65536, or
        // 10%, and one step down empties the bar; an odd round goes from full to about 90%.
        const bool low = round % 2 == 0;
        ASSERT_TRUE(setVolume(low ? 6554 : 65536));
        EXPECT_TRUE(eventually([&] { return low ? !filled(0.5) && filled(0.05) : filled(0.9); }));
        desk.click(strip_points::VolumeDown);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // never a double-click
        EXPECT_TRUE(eventually([&] { return low ? !filled(0.05) : !filled(0.95); }));
    }
    EXPECT_EQ(strip.terminate(), 0);
    std::system((SoundServer + " stop " + sound).c_str());
}

// Qt's offscreen platform (screenshots in a build farm, a display-less check) answers as X11 with no
// display behind it: the strip runs there and ends the ordinary way.
TEST(OffscreenPlatform, TheStripRunsWithoutADisplayAndEndsTheOrdinaryWay) {
    TempFolder dir;
    StripProcess strip(dir.path(), {{"QT_QPA_PLATFORM", "offscreen"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(strip.running()) << strip.errors();
    EXPECT_EQ(strip.terminate(), 0);
    EXPECT_TRUE(std::filesystem::exists(strip.settingsFile()));
}
