// What only PulseVolume does: following the default sink, and servers that are absent, silent or
// stopped.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>

#include "adapters/pulse/pulse_volume.h"
#include "support/reconnection.h"
#include "support/volume_scale.h"
#include "tests/adapters/volume/sound_server.h"

namespace {

using namespace sound_test;

std::uint32_t shownOf(const std::string& sink) {
    return volume_scale::rawToPresented(sinkRaw(sink), 0, 65536);
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Opens, and waits for the level, which comes from the loop as the volume's return (unless the
// server answered while open() looked, without waiting, at how the connection went).
void openAndWaitForTheLevel(PulseVolume& volume, PollLoop& loop, Reports& reports) {
    ASSERT_TRUE(volume.open(reports.listener()));
    ASSERT_TRUE(loop.runUntil([&] { return volume.level().has_value(); })) << "no level";
    loop.runUntilQuiet();
    ASSERT_LE(reports.seen.size(), 1u);
    if (!reports.seen.empty()) {
        EXPECT_TRUE(std::holds_alternative<VolumeBack>(reports.seen[0]));
    }
    reports.seen.clear();
}

TEST(PulseVolumeSinks, FollowsTheDefaultSinkAsTheUserPicksAnother) {
    REQUIRE_SOUND_SERVER();
    const std::string firstName = firstLine(run("pactl get-default-sink"));
    ASSERT_FALSE(firstName.empty());
    const std::string module =
        firstLine(run("pactl load-module module-null-sink sink_name=strip_second "
                      "sink_properties=device.description=Second"));
    ASSERT_FALSE(module.empty());
    // The server remembers the user's choice of sink by name, across this sink going and coming:
    // start from the first one, and leave it chosen whatever happens here.
    struct Restore {
        std::string sink, module;
        ~Restore() {
            succeeds("pactl set-default-sink " + sink);
            succeeds("pactl unload-module " + module);
        }
    } restore{firstName, module};
    ASSERT_TRUE(succeeds("pactl set-default-sink " + firstName));
    ASSERT_TRUE(succeeds("pactl set-sink-mute " + firstName + " 0"));
    ASSERT_TRUE(succeeds("pactl set-sink-volume strip_second 20%"));
    ASSERT_TRUE(succeeds("pactl set-sink-mute strip_second 1"));
    ASSERT_TRUE(succeeds("pactl set-sink-volume " + firstName + " 70%"));

    PollLoop loop;
    Reports reports;
    PulseVolume volume(loop, loop, kReplyTimeout);
    openAndWaitForTheLevel(volume, loop, reports);
    EXPECT_EQ(volume.level(), shownOf(firstName));

    // The user sends the sound elsewhere: the strip now shows and moves that sink.
    ASSERT_TRUE(succeeds("pactl set-default-sink strip_second"));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    const auto change = std::get<VolumeChanged>(reports.seen[0]);
    EXPECT_EQ(change.level, shownOf("strip_second"));
    EXPECT_TRUE(change.muted);
    volume.setLevel(40000);
    loop.runUntilQuiet();
    EXPECT_EQ(sinkRaw("strip_second"), volume_scale::presentedToRaw(40000, 0, 65536));
    EXPECT_EQ(sinkRaw(firstName), 45875) << "the other sink is left alone";

    // A change of a sink that is not the default is none of ours.
    loop.runUntilQuiet();
    reports.seen.clear();
    ASSERT_TRUE(succeeds("pactl set-sink-volume " + firstName + " 10%"));
    loop.runUntilQuiet();
    EXPECT_TRUE(reports.seen.empty());

    // The default sink goes away (a headset unplugged): the server falls back, and so do we.
    ASSERT_TRUE(succeeds("pactl unload-module " + module));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    const auto fallback = std::get<VolumeChanged>(reports.seen[0]);
    EXPECT_EQ(fallback.level, shownOf(firstName));
    EXPECT_FALSE(fallback.muted);
    volume.setLevel(30000);
    loop.runUntilQuiet();
    EXPECT_EQ(sinkRaw(firstName), volume_scale::presentedToRaw(30000, 0, 65536));
    loop.runFor(kReplyTimeout);
    EXPECT_EQ(loop.timerCount(), 0u);
    volume.close();
}

// A server left without any sink has no volume to show until one comes.
TEST(PulseVolumeSinks, WithoutAnySinkTheVolumeIsLostUntilOneComes) {
    REQUIRE_SOUND_SERVER();
    PrivateServer server;
    ASSERT_TRUE(server.up());
    PollLoop loop;
    Reports reports;
    PulseVolume volume(loop, loop, kReplyTimeout);
    openAndWaitForTheLevel(volume, loop, reports);

    ASSERT_TRUE(succeeds("pactl unload-module module-null-sink"));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<VolumeLost>(reports.seen[0]));
    EXPECT_FALSE(volume.level());
    loop.runFor(kReplyTimeout);
    EXPECT_EQ(loop.timerCount(), 0u) << "the server says when a sink comes";
    reports.seen.clear();

    ASSERT_TRUE(succeeds("pactl load-module module-null-sink sink_name=strip_null"));
    ASSERT_TRUE(succeeds("pactl set-sink-volume strip_null 25%"));
    ASSERT_TRUE(loop.runUntil([&] { return volume.level() == shownOf("strip_null"); }));
    loop.runUntilQuiet();
    ASSERT_GE(reports.seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<VolumeBack>(reports.seen[0]));
}

// No server socket is no way to a volume at all. A socket that takes connections and never
// answers (a server that hangs) is one: it opens at once, with no level, and holds no call and no
// turn of the loop while each connection to it is dropped after the reply timeout and tried again.
TEST(PulseVolumeServers, NoServerIsNoVolumeAndOneThatNeverAnswersHoldsNothing) {
    const std::string dir = tempDir("strip-pulse-mute");
    ASSERT_FALSE(dir.empty());
    // Takes connections into its backlog and then says nothing, like a server that hangs.
    const std::string path = dir + "/native";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    struct Case {
        const char* what;
        std::string server;
        bool opens;
    };
    const Case cases[] = {
        {"nothing listens", "unix:" + dir + "/none", false},
        {"the server never answers", "unix:" + path, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerAddress use(c.server);
        PollLoop loop;
        Reports reports;
        PulseVolume volume(loop, loop, kStoppedReplyTimeout);
        bool opened = !c.opens;
        atOnce([&] { opened = volume.open(reports.listener()); });
        EXPECT_EQ(opened, c.opens);
        EXPECT_FALSE(volume.level());
        atOnce([&] { volume.setLevel(30000); });
        EXPECT_FALSE(volume.level()) << "a write with no level known";
        if (c.opens) {
            // Connecting, dropped after the reply timeout, and connecting again a second later.
            EXPECT_GT(loop.watchedCount(), 0u);
            ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() == 0; }));
            ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() > 0; }));
            EXPECT_LT(loop.longestCall(), kAtOnce) << "a turn of the loop waited for the server";
            EXPECT_FALSE(volume.level());
            volume.close();
        }
        EXPECT_EQ(loop.watchedCount(), 0u);
        loop.runFor(Reconnection::kInterval);
        EXPECT_EQ(loop.watchedCount(), 0u) << "looked for again after close()";
        EXPECT_TRUE(reports.seen.empty()) << "no level was ever told, so there is no loss to tell";
    }
    close(listener);
    std::filesystem::remove_all(dir);
}

// A server that has stopped (SIGSTOP: its socket still takes connections, and nothing is
// answered) holds no call and no turn of the loop. A write unanswered for the reply timeout makes
// the volume lost; while stopped, each look for it only starts a connection, dropped when not
// ready in time; once it continues, the volume is back and follows changes again.
class PulseVolumeStopped : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SOUND_SERVER();
        ASSERT_TRUE(server.up()) << "could not start a private sound server";
        ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 40%"));
    }

    // After SIGCONT: back once, at the server's level, and following another program's change.
    void expectBackAndFollowing() {
        ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); })) << "never back";
        loop.runUntilQuiet();
        ASSERT_TRUE(std::holds_alternative<VolumeBack>(reports.seen[0]));
        EXPECT_EQ(volume.level(), shownOf("@DEFAULT_SINK@"));
        reports.seen.clear();
        ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 70%"));
        ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
        loop.runUntilQuiet();
        ASSERT_EQ(reports.seen.size(), 1u);
        const auto* change = std::get_if<VolumeChanged>(&reports.seen[0]);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->level, shownOf("@DEFAULT_SINK@"));
        EXPECT_EQ(volume.level(), change->level);
        EXPECT_LT(loop.longestCall(), kAtOnce) << "a turn of the loop waited for the server";
    }

    PrivateServer server;  // continued and stopped at the end, however the test ends
    PollLoop loop;
    Reports reports;
    PulseVolume volume{loop, loop, kStoppedReplyTimeout};
};

TEST_F(PulseVolumeStopped, WritesReturnAtOnceAndTheLossIsToldFromTheLoop) {
    openAndWaitForTheLevel(volume, loop, reports);
    const std::uint32_t before = *volume.level();
    ASSERT_TRUE(server.pause());

    // Two quick steps: the second starts from the first, which the server has not answered.
    atOnce([&] { volume.setLevel(before + 6553); });
    EXPECT_EQ(volume.level(), before + 6553);
    atOnce([&] { volume.setLevel(before + 2 * 6553); });
    EXPECT_EQ(volume.level(), before + 2 * 6553);
    EXPECT_TRUE(reports.seen.empty()) << "reported from inside setLevel()";
    const auto written = std::chrono::steady_clock::now();

    // The write is reported at once, the loss once the reply timeout has passed.
    ASSERT_TRUE(loop.runUntil([&] { return reports.seen.size() >= 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - written, kStoppedReplyTimeout) << "lost too early";
    ASSERT_EQ(reports.seen.size(), 2u);
    const auto* change = std::get_if<VolumeChanged>(&reports.seen[0]);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->level, before + 2 * 6553);
    EXPECT_TRUE(std::holds_alternative<VolumeLost>(reports.seen[1]));
    reports.seen.clear();
    EXPECT_FALSE(volume.level());
    EXPECT_EQ(loop.watchedCount(), 0u);

    // Looked for again: a connection under way, then dropped, unanswered.
    ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() > 0; }));
    atOnce([&] { volume.setLevel(1000); });
    ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() == 0; }));
    EXPECT_TRUE(reports.seen.empty());
    EXPECT_LT(loop.longestCall(), kAtOnce) << "a turn of the loop waited for the server";

    ASSERT_TRUE(server.resume());
    expectBackAndFollowing();
}

TEST_F(PulseVolumeStopped, OpensAtOnceWithoutALevelThatComesWhenTheServerContinues) {
    ASSERT_TRUE(server.pause());
    bool opened = false;
    atOnce([&] { opened = volume.open(reports.listener()); });
    ASSERT_TRUE(opened) << "a server that does not answer yet is a way to the volume";
    EXPECT_FALSE(volume.level());
    EXPECT_GT(loop.watchedCount(), 0u) << "the connection goes on from the loop";

    // Dropped after the reply timeout, and tried again a second later; no level was ever told, so
    // nothing is.
    ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() == 0; }));
    ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() > 0; }));
    EXPECT_TRUE(reports.seen.empty());
    EXPECT_FALSE(volume.level());
    EXPECT_LT(loop.longestCall(), kAtOnce) << "a turn of the loop waited for the server";

    ASSERT_TRUE(server.resume());
    expectBackAndFollowing();
}

}  // namespace
