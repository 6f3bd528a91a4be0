// What only PulseVolume does: following the default sink, and servers that are absent or mute.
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
    PulseVolume volume(loop, loop);
    ASSERT_TRUE(volume.open(reports.listener()));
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
    EXPECT_EQ(sinkRaw(firstName), volume_scale::presentedToRaw(30000, 0, 65536));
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
    PulseVolume volume(loop, loop);
    ASSERT_TRUE(volume.open(reports.listener()));

    ASSERT_TRUE(succeeds("pactl unload-module module-null-sink"));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<VolumeLost>(reports.seen[0]));
    EXPECT_FALSE(volume.level());
    EXPECT_EQ(loop.timerCount(), 0u) << "the server says when a sink comes";
    reports.seen.clear();

    ASSERT_TRUE(succeeds("pactl load-module module-null-sink sink_name=strip_null"));
    ASSERT_TRUE(succeeds("pactl set-sink-volume strip_null 25%"));
    ASSERT_TRUE(loop.runUntil([&] { return volume.level() == shownOf("strip_null"); }));
    loop.runUntilQuiet();
    ASSERT_GE(reports.seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<VolumeBack>(reports.seen[0]));
}

TEST(PulseVolumeServers, NoServerOrOneThatNeverAnswersIsNoVolume) {
    const std::string dir = tempDir("strip-pulse-mute");
    ASSERT_FALSE(dir.empty());
    // Accepts connections and then says nothing, like a server that hangs.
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
    };
    const Case cases[] = {
        {"nothing listens", "unix:" + dir + "/none"},
        {"the server never answers", "unix:" + path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerAddress use(c.server);
        PollLoop loop;
        Reports reports;
        PulseVolume volume(loop, loop, std::chrono::milliseconds(300));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(volume.open(reports.listener()));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        EXPECT_FALSE(volume.level());
        EXPECT_EQ(loop.watchedCount(), 0u);
        EXPECT_EQ(loop.timerCount(), 0u);
        EXPECT_EQ(loop.runUntilQuiet(), 0);
        EXPECT_TRUE(reports.seen.empty());
    }
    close(listener);
    std::filesystem::remove_all(dir);
}

}  // namespace
