// Both mixer adapters against a real PulseAudio server with a null sink: PulseMixer speaking to it
// directly, AlsaMixer through ALSA's pulse plugin. They must behave alike.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/alsa/alsa_mixer.h"
#include "platform/alsa/volume_mapping.h"
#include "platform/pulse/pulse_mixer.h"
#include "tests/adapters/mixers/sound_server.h"

namespace {

using namespace sound_test;

template <typename Mixer>
class MixerSound : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SOUND_SERVER();
        const auto handle = mixer.open(0, [this] { ++changes; });
        ASSERT_TRUE(handle);
        h = *handle;
        control = speakersControl();
        ASSERT_TRUE(control);
    }

    std::optional<std::uint32_t> speakersControl() {
        for (unsigned i = 0; i < mixer.destinationCount(0); ++i) {
            const auto line = mixer.destination(h, i);
            if (line && line->componentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) {
                const auto volume = mixer.volumeControl(h, line->lineId);
                return volume ? std::optional(volume->controlId) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Waits for the report of one change and checks no second one follows.
    void expectOneChange() {
        ASSERT_TRUE(loop.runUntil([this] { return changes > 0; })) << "no change report";
        EXPECT_LT(loop.runUntilQuiet(), 10) << "descriptors stay ready: the loop would spin";
        EXPECT_EQ(changes, 1);
        changes = 0;
    }

    PollLoop loop;
    Mixer mixer{loop};
    MixerService::Handle h = 0;
    std::optional<std::uint32_t> control;
    int changes = 0;
};

using Mixers = testing::Types<PulseMixer, AlsaMixer>;
TYPED_TEST_SUITE(MixerSound, Mixers);

TYPED_TEST(MixerSound, FindsTheSpeakersOnDeviceZeroOnly) {
    auto& mixer = this->mixer;
    const auto h = this->h;
    const unsigned count = mixer.destinationCount(0);
    ASSERT_GE(count, 1u);
    int speakers = 0;
    for (unsigned i = 0; i < count; ++i) {
        const auto line = mixer.destination(h, i);
        ASSERT_TRUE(line);
        speakers += line->componentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    }
    EXPECT_EQ(speakers, 1);
    EXPECT_FALSE(mixer.destination(h, count));

    const auto volume = mixer.volumeControl(h, *this->control);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->minimum, 0);
    EXPECT_EQ(volume->maximum, 65535);

    EXPECT_EQ(mixer.destinationCount(1), 0u);
    EXPECT_FALSE(mixer.open(1, [] {}));
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(this->loop.watchedCount() > 0);
    EXPECT_EQ(this->loop.timerCount(), 0u) << "an idle mixer keeps no timer";
    mixer.close(h);
    EXPECT_EQ(this->loop.watchedCount(), 0u);
    EXPECT_FALSE(mixer.value(h, *this->control));
}

TYPED_TEST(MixerSound, OtherProgramsChangesArriveOnceAndReadThroughTheMapping) {
    auto& mixer = this->mixer;
    const auto h = this->h;
    const auto control = *this->control;
    struct Case {
        const char* command;
        long expectedRaw;
    };
    const Case cases[] = {
        {"pactl set-sink-volume @DEFAULT_SINK@ 50%", 32768},  {"amixer -q -D default sset Master 30%", -1},
        {"pactl set-sink-volume @DEFAULT_SINK@ 4001", 4001},  {"pactl set-sink-volume @DEFAULT_SINK@ 0", 0},
        {"pactl set-sink-volume @DEFAULT_SINK@ 150%", 98304},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Our own last write is remembered; someone else's change must win over it.
        ASSERT_TRUE(mixer.setValue(h, control, 4000));
        this->expectOneChange();

        ASSERT_TRUE(succeeds(c.command));
        this->expectOneChange();
        const long raw = sinkRaw();
        if (c.expectedRaw >= 0) {
            EXPECT_EQ(raw, c.expectedRaw);
        }
        EXPECT_EQ(mixer.value(h, control), volume_mapping::rawToPresented(raw, 0, 65536));
    }
    ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 50%"));
    this->expectOneChange();
    const auto half = mixer.value(h, control);
    ASSERT_TRUE(half);
    EXPECT_GE(*half, 32767u);
    EXPECT_LE(*half, 32768u);
}

TYPED_TEST(MixerSound, WritesReadBackExactlyAndAreReportedFromTheLoop) {
    auto& mixer = this->mixer;
    const auto h = this->h;
    const auto control = *this->control;
    ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 77%"));
    this->expectOneChange();
    for (const std::uint32_t written : {0u, 1u, 4001u, 32768u, 65534u, 65535u}) {
        SCOPED_TRACE(written);
        ASSERT_TRUE(mixer.setValue(h, control, written));
        EXPECT_EQ(mixer.value(h, control), written);
        EXPECT_EQ(this->changes, 0) << "reported from inside setValue";
        this->expectOneChange();
        EXPECT_EQ(mixer.value(h, control), written);
        EXPECT_EQ(sinkRaw(), volume_mapping::presentedToRaw(written, 0, 65536));
    }
    // Writing the level it already has changes nothing and reports nothing.
    ASSERT_TRUE(mixer.setValue(h, control, 65535));
    EXPECT_EQ(this->loop.runUntilQuiet(), 0);
    EXPECT_EQ(this->changes, 0);

    EXPECT_FALSE(mixer.setValue(h, control, 65536));
    EXPECT_FALSE(mixer.value(h, control + 100));
    EXPECT_FALSE(mixer.setValue(h, control + 100, 1));
}

template <typename Mixer>
class MixerServerLoss : public testing::Test {};
TYPED_TEST_SUITE(MixerServerLoss, Mixers);

TYPED_TEST(MixerServerLoss, GoesQuietWhileAwayAndComesBackWithIt) {
    REQUIRE_SOUND_SERVER();
    // A server of its own: killing the shared one would break the other tests.
    const std::string dir = tempDir("strip-mixer-lost");
    ASSERT_FALSE(dir.empty());
    const auto server = startServer(dir);
    ASSERT_TRUE(server) << "could not start a private sound server";
    const std::string shared = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", server->c_str(), 1);

    PollLoop loop;
    int changes = 0;
    {
        TypeParam mixer(loop);
        const auto h = mixer.open(0, [&] { ++changes; });
        ASSERT_TRUE(h);
        const auto line = mixer.destination(*h, 0);
        ASSERT_TRUE(line);
        ASSERT_TRUE(mixer.value(*h, line->lineId));
        ASSERT_GT(loop.watchedCount(), 0u);
        EXPECT_EQ(loop.timerCount(), 0u) << "a healthy mixer keeps no timer";

        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            std::ifstream pidFile(dir + "/pulse/pid");
            pid_t pid = 0;
            ASSERT_TRUE(pidFile >> pid);
            ASSERT_EQ(kill(pid, SIGKILL), 0);

            EXPECT_TRUE(loop.runUntil([&] { return mixer.lost(*h); }));
            EXPECT_EQ(loop.watchedCount(), 0u) << "nothing to spin on while the server is away";
            EXPECT_EQ(loop.timerCount(), 1u);
            EXPECT_FALSE(mixer.value(*h, line->lineId));
            EXPECT_FALSE(mixer.setValue(*h, line->lineId, 1000));
            EXPECT_FALSE(mixer.destination(*h, 0));
            // A retry while the server is still away finds nothing and tries again later.
            const int before = changes;
            loop.runOnce(1500);
            EXPECT_TRUE(mixer.lost(*h));
            EXPECT_EQ(changes, before);

            ASSERT_TRUE(startServer(dir));
            EXPECT_TRUE(loop.runUntil([&] { return !mixer.lost(*h); }));
            EXPECT_EQ(changes, before + 1) << "one report, so that the level is read afresh";
            EXPECT_EQ(loop.timerCount(), 0u);
            EXPECT_TRUE(mixer.value(*h, line->lineId));
            EXPECT_TRUE(mixer.setValue(*h, line->lineId, 30000));
            EXPECT_EQ(mixer.value(*h, line->lineId), 30000u);
        }
        mixer.close(*h);
        EXPECT_FALSE(mixer.lost());
    }
    setenv("PULSE_SERVER", shared.c_str(), 1);
    succeeds(kScript + " stop " + dir);
    std::filesystem::remove_all(dir);
}

}  // namespace
