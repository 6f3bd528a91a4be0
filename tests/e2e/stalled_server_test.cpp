// The strip against a sound server that has stopped answering (SIGSTOP: its socket still takes
// connections, and nothing is answered): nothing the user does waits for it, and once the server
// continues, the bar follows it again.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

using namespace std::chrono_literals;

const std::string SoundServer = std::string(STRIP_SOURCE_DIR) + "/scripts/sound-server.sh";

// How long the strip may take to answer the user: far above what it takes (a few milliseconds;
// a test machine under load may add a second), and below the 3 s for which a wait for the stopped
// server would hold it.
constexpr auto AtOnce = 2500ms;
// From start to the strip on screen: far above what it takes, and below the 6 s that waiting for
// the stopped server at start took.
constexpr auto StartsAtOnce = 3000ms;

class StalledServer : public ::testing::Test {
protected:
    // A server of the test's own: stopping the one the other tests share would break them.
    StalledServer() {
        started_ = std::system((SoundServer + " start " + sound_ + " >/dev/null").c_str()) == 0;
        if (FILE* p = ::popen((SoundServer + " pid " + sound_).c_str(), "r")) {
            if (std::fscanf(p, "%d", &pid_) != 1) {
                pid_ = 0;
            }
            ::pclose(p);
        }
    }
    // Continued and stopped, however the test ended.
    ~StalledServer() override {
        resume();
        std::system((SoundServer + " stop " + sound_).c_str());
    }

    void SetUp() override {
        ASSERT_TRUE(started_) << "could not start a sound server";
        ASSERT_GT(pid_, 0) << "no pid for the sound server";
    }

    void pause() { ASSERT_EQ(::kill(pid_, SIGSTOP), 0); }
    void resume() {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
        }
    }

    void setVolume(int raw) {
        const std::string command = "PULSE_SERVER=" + address() + " pactl set-sink-volume @DEFAULT_SINK@ " +
                                    std::to_string(raw);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    StripProcess start() { return StripProcess(dir.path(), {{"PULSE_SERVER", address()}}); }

    std::string address() const { return "unix:" + sound_ + "/pulse/native"; }

    // Drags with the left button in small steps, as a hand does.
    void drag(Point from, Point to) {
        desk.press(from);
        for (int i = 1; i <= 10; ++i) {
            desk.move({from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
            std::this_thread::sleep_for(10ms);
        }
        desk.release(to);
    }

    // Opens the strip's menu with a right-click on the bar, and closes it again; each must show at
    // once.
    void menuAtOnce(const StripProcess& strip, const Rect& at) {
        desk.click({at.left + strip_points::Bar.x, at.top + strip_points::Bar.y}, 3);
        std::optional<Window> menu;
        ASSERT_TRUE(eventually([&] { return (menu = desk.popupMenuOf(strip.pid())).has_value(); }, AtOnce))
            << "no menu at once";
        desk.key("Escape");
        ASSERT_TRUE(eventually([&] { return !desk.viewable(*menu); }, AtOnce)) << "the menu stays";
    }

    TempFolder dir;
    Desktop desk;

private:
    std::string sound_ = (dir.path() / "sound").string();
    bool started_ = false;
    int pid_ = 0;
};

}  // namespace

TEST_F(StalledServer, TheStripStartsAtOnceAndFollowsTheServerOnceItContinues) {
    setVolume(58982);  // 90%
    pause();
    const auto started = std::chrono::steady_clock::now();
    StripProcess strip = start();
    const Rect at = desk.geometry(waitForStrip(desk, strip));
    EXPECT_LT(std::chrono::steady_clock::now() - started, StartsAtOnce) << "the start waited for the server";
    menuAtOnce(strip, at);

    resume();
    EXPECT_TRUE(eventually([&] { return barFilledAround(desk, at, 0.85); }));
    setVolume(65536 / 4);
    EXPECT_TRUE(eventually([&] { return !barFilledAround(desk, at, 0.5) && barFilledAround(desk, at, 0.2); }));
    EXPECT_EQ(strip.terminate(), 0);
}

TEST_F(StalledServer, NothingTheUserDoesWaitsForTheStoppedServer) {
    setVolume(19661);  // 30%
    StripProcess strip = start();
    Rect at = desk.geometry(waitForStrip(desk, strip));
    auto filled = [&](double f) { return barFilledAround(desk, at, f); };
    ASSERT_TRUE(eventually([&] { return filled(0.25) && !filled(0.4); }));
    pause();

    // "Звук +": the bar moves at once, though the server answers nothing, and the strip goes on
    // answering the user.
    desk.click(strip_points::VolumeUp);
    const auto clicked = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return filled(0.35); }, AtOnce)) << "the bar did not move at once";
    menuAtOnce(strip, at);
    drag(strip_points::Handle, {strip_points::Handle.x + 300, strip_points::Handle.y + 200});
    EXPECT_TRUE(eventually(
        [&] {
            at = desk.geometry(waitForStrip(desk, strip));
            return at.left == 300 && at.top == 200;
        },
        AtOnce))
        << "not moved at once: " << at.left << "," << at.top;

    // The write goes unanswered, the volume is lost, and the server is looked for again every
    // second: none of it holds the strip.
    while (std::chrono::steady_clock::now() - clicked < 8s) {
        menuAtOnce(strip, at);
        desk.click({at.left + strip_points::VolumeUp.x, at.top + strip_points::VolumeUp.y});
        std::this_thread::sleep_for(300ms);
    }

    resume();
    setVolume(58982);
    EXPECT_TRUE(eventually([&] { return filled(0.85); })) << "the bar no longer follows the server";
    setVolume(6554);
    EXPECT_TRUE(eventually([&] { return filled(0.05) && !filled(0.3); })) << "the bar no longer follows";

    // Stopped again: a click on "Звук +", then the close cross, which ends the program at once.
    pause();
    std::this_thread::sleep_for(800ms);  // never a double-click with the click above
    desk.click({at.left + strip_points::VolumeUp.x, at.top + strip_points::VolumeUp.y});
    // Two clicks in quick succession would make the second one half of a double-click.
    std::this_thread::sleep_for(600ms);
    desk.click({at.left + strip_points::Close.x, at.top + strip_points::Close.y});
    const bool endedAtOnce = eventually([&] { return !strip.running(); }, AtOnce);
    EXPECT_TRUE(endedAtOnce) << "the close waited; the strip "
                             << (eventually([&] { return !strip.running(); }) ? "ended later" : "never ended")
                             << "; its errors: " << strip.errors();
}
