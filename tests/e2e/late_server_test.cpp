// The strip started before its sound server, as at a login where the server comes up late: the
// "no mixer" box shows, the strip waits without costing anything, and once the server starts the
// bar comes alive without a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "tests/e2e/desktop.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

using namespace std::chrono_literals;

const std::string SoundServer = std::string(STRIP_SOURCE_DIR) + "/scripts/sound-server.sh";

// The two fields of /proc/<pid>/task/<tid>/stat (utime, stime: CPU time in clock ticks) and of
// .../status (voluntary_ctxt_switches: how often a thread went to sleep, which it does again after
// every wake-up), summed over the process's threads.
struct Activity {
    long cpuTicks = 0;
    long sleeps = 0;
};

Activity activityOf(int pid) {
    Activity total;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream statFile(task.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) {
                total.cpuTicks += std::stol(field);
            }
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) {
                total.sleeps += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

// A sound server of the test's own, started only when the test says so; stopped at the end.
class LateServer {
public:
    explicit LateServer(std::string dir) : dir_(std::move(dir)) {}
    ~LateServer() { std::system((SoundServer + " stop " + dir_ + " >/dev/null 2>&1").c_str()); }
    LateServer(const LateServer&) = delete;
    LateServer& operator=(const LateServer&) = delete;

    // Returns once the server answers.
    bool start() { return std::system((SoundServer + " start " + dir_ + " >/dev/null").c_str()) == 0; }
    std::string address() const { return "unix:" + dir_ + "/pulse/native"; }

    bool setVolume(int raw) const {
        return std::system(("PULSE_SERVER=" + address() + " pactl set-sink-volume @DEFAULT_SINK@ " +
                            std::to_string(raw))
                               .c_str()) == 0;
    }
    // The default sink's raw volume (its first channel); -1 when the server does not say.
    int volume() const {
        std::string out;
        if (FILE* p = ::popen(("PULSE_SERVER=" + address() + " pactl get-sink-volume @DEFAULT_SINK@").c_str(),
                              "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, p)) {
                out += buffer;
            }
            ::pclose(p);
        }
        const auto colon = out.find(':', out.find("front-left"));
        return colon == std::string::npos ? -1 : std::stoi(out.substr(colon + 1));
    }

private:
    std::string dir_;
};

}  // namespace

TEST(LateSoundServer, TheBarComesAliveWhenTheServerStartsAfterTheStrip) {
    TempFolder dir;
    Desktop desk;
    // Its folder is made only when it starts: the strip waits for that folder too.
    LateServer server((dir.path() / "sound").string());
    // ALSA is given no mixer, so the server is the only way there will be.
    const auto config = dir.path() / "no-mixer.conf";
    std::ofstream(config) << "# nothing here\n";
    StripProcess strip(dir.path(),
                       {{"ALSA_CONFIG_PATH", config.string()}, {"PULSE_SERVER", server.address()}});

    ASSERT_TRUE(answerBox(desk, strip.pid(), "Регулятор звуку QX")) << "no \"no mixer\" box";
    const Rect at = desk.geometry(waitForStrip(desk, strip));
    auto filled = [&](double f) { return barFilledAround(desk, at, f); };
    for (double f : {0.05, 0.5, 0.95}) {
        EXPECT_FALSE(filled(f)) << f;
    }

    // While it waits it sleeps: no CPU, and no wake-up of its own, as a look once a second would
    // be (three of them in this span).
    std::this_thread::sleep_for(500ms);
    const Activity before = activityOf(strip.pid());
    std::this_thread::sleep_for(3500ms);
    const Activity after = activityOf(strip.pid());
    RecordProperty("waiting_cpu_ticks", static_cast<int>(after.cpuTicks - before.cpuTicks));
    RecordProperty("waiting_wake_ups", static_cast<int>(after.sleeps - before.sleeps));
    EXPECT_LE(after.cpuTicks - before.cpuTicks, 1) << "busy while waiting for the sound server";
    EXPECT_LE(after.sleeps - before.sleeps, 2) << "woken while waiting for the sound server: something polls";

    // The server starts, at a level of its own: the bar shows it. The strip is meant to take it
    // within 2 s; the limit here is wider only so that a loaded machine does not fail the test.
    const auto starting = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.setVolume(32768));  // 50%
    ASSERT_TRUE(eventually([&] { return filled(0.45) && !filled(0.6); }, 4s)) << "the bar did not come alive";
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - starting);
    RecordProperty("bar_alive_ms", static_cast<int>(took.count()));

    // "Звук +" raises the server's volume by a tenth of the scale.
    desk.click({at.left + strip_points::VolumeUp.x, at.top + strip_points::VolumeUp.y});
    EXPECT_TRUE(eventually([&] { return server.volume() >= 32768 + 6500; })) << server.volume();
    EXPECT_TRUE(eventually([&] { return filled(0.55) && !filled(0.7); }));
    // And the bar follows what others do to it.
    ASSERT_TRUE(server.setVolume(65536 / 5));
    EXPECT_TRUE(eventually([&] { return filled(0.15) && !filled(0.3); }))
        << "the bar does not follow the server";
    EXPECT_EQ(strip.terminate(), 0);
}
