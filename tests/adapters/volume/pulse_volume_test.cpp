// What only PulseMixer does: following the default sink, and servers that are absent or mute.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/alsa/volume_mapping.h"
#include "platform/pulse/pulse_mixer.h"
#include "tests/adapters/mixers/sound_server.h"

namespace {

using namespace sound_test;

// Points PULSE_SERVER elsewhere for one test.
class ServerAddress {
public:
    explicit ServerAddress(const std::string& address) {
        if (const char* old = std::getenv("PULSE_SERVER")) {
            old_ = old;
        }
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerAddress() {
        if (old_.empty()) {
            unsetenv("PULSE_SERVER");
        } else {
            setenv("PULSE_SERVER", old_.c_str(), 1);
        }
    }

private:
    std::string old_;
};

TEST(PulseMixerSinks, FollowsTheDefaultSinkAsTheUserPicksAnother) {
    REQUIRE_SOUND_SERVER();
    const std::string first = run("pactl get-default-sink");
    ASSERT_FALSE(first.empty());
    const std::string firstName = first.substr(0, first.find('\n'));
    const std::string module =
        run("pactl load-module module-null-sink sink_name=strip_second "
            "sink_properties=device.description=Second");
    ASSERT_FALSE(module.empty());
    // The server remembers the user's choice of sink by name, across this sink going and coming:
    // start from the first one, and leave it chosen whatever happens here.
    struct Restore {
        std::string sink, module;
        ~Restore() {
            succeeds("pactl set-default-sink " + sink);
            succeeds("pactl unload-module " + module);
        }
    } restore{firstName, module.substr(0, module.find('\n'))};
    ASSERT_TRUE(succeeds("pactl set-default-sink " + firstName));
    ASSERT_TRUE(succeeds("pactl set-sink-volume strip_second 20%"));
    ASSERT_TRUE(succeeds("pactl set-sink-volume " + firstName + " 70%"));

    PollLoop loop;
    PulseMixer mixer(loop);
    int changes = 0;
    const auto h = mixer.open(0, [&] { ++changes; });
    ASSERT_TRUE(h);
    EXPECT_EQ(mixer.value(*h, 0), volume_mapping::rawToPresented(sinkRaw(firstName), 0, 65536));

    // The user sends the sound elsewhere: the strip now shows and moves that sink.
    ASSERT_TRUE(succeeds("pactl set-default-sink strip_second"));
    ASSERT_TRUE(loop.runUntil([&] { return changes > 0; }));
    loop.runUntilQuiet();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(mixer.value(*h, 0), volume_mapping::rawToPresented(sinkRaw("strip_second"), 0, 65536));
    ASSERT_TRUE(mixer.setValue(*h, 0, 40000));
    EXPECT_EQ(sinkRaw("strip_second"), volume_mapping::presentedToRaw(40000, 0, 65536));
    EXPECT_EQ(sinkRaw(firstName), 45875) << "the other sink is left alone";

    // A change of a sink that is not the default is none of ours.
    loop.runUntilQuiet();
    changes = 0;
    ASSERT_TRUE(succeeds("pactl set-sink-volume " + firstName + " 10%"));
    loop.runUntilQuiet();
    EXPECT_EQ(changes, 0);

    // The default sink goes away (a headset unplugged): the server falls back, and so do we.
    ASSERT_TRUE(succeeds("pactl unload-module " + module));
    ASSERT_TRUE(loop.runUntil([&] { return changes > 0; }));
    loop.runUntilQuiet();
    EXPECT_FALSE(mixer.lost(*h));
    EXPECT_EQ(mixer.value(*h, 0), volume_mapping::rawToPresented(sinkRaw(firstName), 0, 65536));
    ASSERT_TRUE(mixer.setValue(*h, 0, 30000));
    EXPECT_EQ(sinkRaw(firstName), volume_mapping::presentedToRaw(30000, 0, 65536));
    EXPECT_EQ(loop.timerCount(), 0u);
    mixer.close(*h);
}

TEST(PulseMixerServers, NoServerOrOneThatNeverAnswersIsNoMixer) {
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
        PulseMixer mixer(loop, std::chrono::milliseconds(300));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(mixer.open(0, [] {}));
        EXPECT_EQ(mixer.destinationCount(0), 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        EXPECT_EQ(loop.watchedCount(), 0u);
        EXPECT_EQ(loop.timerCount(), 0u);
    }
    close(listener);
    std::filesystem::remove_all(dir);
}

}  // namespace
