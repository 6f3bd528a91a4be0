// Both volume adapters against a real PulseAudio server with a null sink: PulseVolume speaking to
// it directly, AlsaVolume through ALSA's pulse plugin. They must behave alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

#include "adapters/alsa/alsa_volume.h"
#include "adapters/pulse/pulse_volume.h"
#include "support/reconnection.h"
#include "support/volume_scale.h"
#include "tests/adapters/volume/sound_server.h"

namespace {

using namespace sound_test;

// PulseAudio's volume of the default sink as the strip shows it.
std::uint32_t sinkShown() {
    return volume_scale::rawToPresented(sinkRaw(), 0, 65536);
}

// The adapters as these tests build them: PulseVolume with a reply timeout a test can wait out,
// AlsaVolume through the sound server's plugin, the one mixer a machine without a card has.
struct Pulse : PulseVolume {
    Pulse(Scheduler& scheduler, FdWatcher& watcher) : PulseVolume(scheduler, watcher, kReplyTimeout) {}
};
struct Alsa : AlsaVolume {
    Alsa(Scheduler& scheduler, FdWatcher& watcher)
        : AlsaVolume(scheduler, watcher, AlsaVolume::ThroughSoundServer::Allow) {}
};

// Opens a volume and waits for its level: the sound server's comes through the loop, as the
// level's return (VolumeBack), unless it answered while open() looked; ALSA's is there at once.
void openAndWaitForTheLevel(Volume& volume, PollLoop& loop, Reports& reports) {
    ASSERT_TRUE(volume.open(reports.listener()));
    EXPECT_TRUE(reports.seen.empty()) << "reported from inside open()";
    ASSERT_TRUE(loop.runUntil([&] { return volume.level().has_value(); })) << "no level";
    loop.runUntilQuiet();
    ASSERT_LE(reports.seen.size(), 1u);
    if (!reports.seen.empty()) {
        const auto* back = std::get_if<VolumeBack>(&reports.seen[0]);
        ASSERT_TRUE(back) << "the first level comes as the volume's return";
        EXPECT_EQ(back->level, volume.level());
    }
    reports.seen.clear();
}

template <typename TypedVolume>
class VolumeSound : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SOUND_SERVER();
        ASSERT_TRUE(succeeds("pactl set-sink-mute @DEFAULT_SINK@ 0"));
        openAndWaitForTheLevel(volume, loop, reports);
    }

    // Waits for the report of one change, checks no second one follows, and returns it.
    VolumeChanged expectOneChange() {
        EXPECT_TRUE(loop.runUntil([this] { return !reports.seen.empty(); })) << "no report";
        EXPECT_LT(loop.runUntilQuiet(), 10) << "descriptors stay ready: the loop would spin";
        EXPECT_EQ(reports.seen.size(), 1u);
        const auto* changed = reports.seen.empty() ? nullptr : std::get_if<VolumeChanged>(&reports.seen[0]);
        EXPECT_TRUE(changed) << "not a change";
        const VolumeChanged result = changed ? *changed : VolumeChanged{};
        reports.seen.clear();
        return result;
    }

    PollLoop loop;
    TypedVolume volume{loop, loop};
    Reports reports;
};

using Volumes = testing::Types<Pulse, Alsa>;
TYPED_TEST_SUITE(VolumeSound, Volumes);

TYPED_TEST(VolumeSound, OpensOnTheScaleAndKeepsNoTimerWhileIdle) {
    auto& volume = this->volume;
    EXPECT_EQ(volume.range(), (VolumeRange{0, 65535}));
    EXPECT_EQ(volume.level(), sinkShown());
    EXPECT_FALSE(volume.muted());
    EXPECT_GT(this->loop.watchedCount(), 0u);
    EXPECT_LT(this->loop.runUntilQuiet(), 10) << "descriptors stay ready: the loop would spin";
    EXPECT_TRUE(this->reports.seen.empty()) << "nothing changed";
    // Once no answer can be awaited any more, nothing is left to wake the loop.
    this->loop.runFor(kReplyTimeout);
    EXPECT_EQ(this->loop.timerCount(), 0u) << "an idle volume keeps no timer";
    EXPECT_EQ(this->loop.runUntilQuiet(), 0);

    volume.close();
    EXPECT_EQ(this->loop.watchedCount(), 0u);
    EXPECT_FALSE(volume.level());
    volume.setLevel(1000);
    ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 33%"));
    this->loop.runUntilQuiet();
    EXPECT_TRUE(this->reports.seen.empty()) << "reported after close()";
}

TYPED_TEST(VolumeSound, OtherProgramsChangesArriveOnceAndReadThroughTheScale) {
    auto& volume = this->volume;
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
        volume.setLevel(4000);
        EXPECT_EQ(this->expectOneChange().level, 4000u);

        ASSERT_TRUE(succeeds(c.command));
        const VolumeChanged change = this->expectOneChange();
        const long raw = sinkRaw();
        if (c.expectedRaw >= 0) {
            EXPECT_EQ(raw, c.expectedRaw);
        }
        EXPECT_EQ(change.level, volume_scale::rawToPresented(raw, 0, 65536));
        EXPECT_EQ(volume.level(), change.level);
        EXPECT_FALSE(change.muted);
    }
    ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 50%"));
    const VolumeChanged half = this->expectOneChange();
    EXPECT_GE(half.level, 32767u);
    EXPECT_LE(half.level, 32768u);
}

TYPED_TEST(VolumeSound, WritesReadBackExactlyAndAreReportedFromTheLoop) {
    auto& volume = this->volume;
    ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 77%"));
    this->expectOneChange();
    for (const std::uint32_t written : {0u, 1u, 4001u, 32768u, 65534u, 65535u}) {
        SCOPED_TRACE(written);
        volume.setLevel(written);
        EXPECT_EQ(volume.level(), written);
        EXPECT_TRUE(this->reports.seen.empty()) << "reported from inside setLevel()";
        EXPECT_EQ(this->expectOneChange().level, written);
        EXPECT_EQ(volume.level(), written);
        EXPECT_EQ(sinkRaw(), volume_scale::presentedToRaw(written, 0, 65536));
    }
    // Writing the level it already has changes nothing and reports nothing; nor does a level
    // beyond the scale. (Past the answers awaited for the writes above, nothing else wakes the loop.)
    this->loop.runFor(kReplyTimeout);
    for (const std::uint32_t written : {65535u, 65536u}) {
        SCOPED_TRACE(written);
        volume.setLevel(written);
        EXPECT_EQ(this->loop.runUntilQuiet(), 0);
        EXPECT_TRUE(this->reports.seen.empty());
        EXPECT_EQ(volume.level(), 65535u);
        EXPECT_EQ(sinkRaw(), 65536);
    }
}

TYPED_TEST(VolumeSound, MuteIsSeenAndReportedAsAChange) {
    auto& volume = this->volume;
    volume.setLevel(20000);
    this->expectOneChange();
    struct Case {
        const char* command;
        bool muted;
    };
    const Case cases[] = {
        {"pactl set-sink-mute @DEFAULT_SINK@ 1", true},
        {"pactl set-sink-mute @DEFAULT_SINK@ 0", false},
        {"amixer -q -D default sset Master mute", true},
        {"amixer -q -D default sset Master unmute", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(succeeds(c.command));
        const VolumeChanged change = this->expectOneChange();
        EXPECT_EQ(change.muted, c.muted);
        EXPECT_EQ(change.level, 20000u) << "muting keeps the level";
        EXPECT_EQ(volume.muted(), c.muted);
    }
    // A write while muted moves the level and leaves the mute alone.
    ASSERT_TRUE(succeeds("pactl set-sink-mute @DEFAULT_SINK@ 1"));
    this->expectOneChange();
    volume.setLevel(30000);
    const VolumeChanged change = this->expectOneChange();
    EXPECT_EQ(change.level, 30000u);
    EXPECT_TRUE(change.muted);
    EXPECT_TRUE(succeeds("pactl set-sink-mute @DEFAULT_SINK@ 0"));
}

template <typename TypedVolume>
class VolumeServerLoss : public testing::Test {};
TYPED_TEST_SUITE(VolumeServerLoss, Volumes);

TYPED_TEST(VolumeServerLoss, LostOnceWhileAwayAndBackOnceWithIt) {
    REQUIRE_SOUND_SERVER();
    PrivateServer server;
    ASSERT_TRUE(server.up()) << "could not start a private sound server";
    PollLoop loop;
    Reports reports;
    TypeParam volume(loop, loop);
    openAndWaitForTheLevel(volume, loop, reports);
    ASSERT_GT(loop.watchedCount(), 0u);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(server.kill());
        if (round == 1) {
            // A write that finds the server gone tells so from the loop, not from the call; the
            // write itself may be told first, where its request went out before the loss was seen.
            volume.setLevel(12345);
            EXPECT_TRUE(reports.seen.empty());
        }
        ASSERT_TRUE(loop.runUntil([&] {
            return !reports.seen.empty() && std::holds_alternative<VolumeLost>(reports.seen.back());
        }));
        loop.runOnce(0);
        if (round == 1 && reports.seen.size() == 2) {
            const auto* written = std::get_if<VolumeChanged>(&reports.seen[0]);
            ASSERT_TRUE(written);
            EXPECT_EQ(written->level, 12345u);
            reports.seen.erase(reports.seen.begin());
        }
        ASSERT_EQ(reports.seen.size(), 1u);
        reports.seen.clear();
        EXPECT_EQ(loop.watchedCount(), 0u) << "nothing to spin on while the server is away";
        EXPECT_FALSE(volume.level());
        EXPECT_FALSE(volume.muted());
        volume.setLevel(1000);
        // Retries while the server is still away find nothing, tell nothing, and try again: one
        // look scheduled is all that wakes the loop.
        loop.runFor(kReplyTimeout + 2 * Reconnection::kInterval);
        EXPECT_TRUE(reports.seen.empty());
        EXPECT_EQ(loop.watchedCount(), 0u);
        EXPECT_EQ(loop.timerCount(), 1u);

        ASSERT_TRUE(server.restart());
        ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
        loop.runUntilQuiet();
        ASSERT_EQ(reports.seen.size(), 1u) << "one report, with the level as it is now";
        const auto* back = std::get_if<VolumeBack>(&reports.seen[0]);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->level, sinkShown());
        EXPECT_EQ(volume.level(), back->level);
        reports.seen.clear();
        volume.setLevel(30000);
        EXPECT_EQ(volume.level(), 30000u);
        ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
        EXPECT_TRUE(std::holds_alternative<VolumeChanged>(reports.seen[0]));
        reports.seen.clear();
        loop.runFor(kReplyTimeout);
        EXPECT_EQ(loop.timerCount(), 0u) << "back, and idle: no more looks";
    }

    // The program may close the volume from the report of the loss: nothing is watched or told
    // afterwards, not even when the server returns.
    ASSERT_TRUE(volume.open([&](const VolumeReport& report) {
        reports.seen.push_back(report);
        if (std::holds_alternative<VolumeLost>(report)) {
            volume.close();
        }
    }));
    ASSERT_TRUE(loop.runUntil([&] { return volume.level().has_value(); }));
    loop.runUntilQuiet();
    reports.seen.clear();
    ASSERT_TRUE(server.kill());
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    EXPECT_EQ(loop.watchedCount(), 0u);
    ASSERT_TRUE(server.restart());
    loop.runFor(Reconnection::kInterval + kReplyTimeout);
    loop.runUntilQuiet();
    EXPECT_EQ(reports.seen.size(), 1u);
    EXPECT_FALSE(volume.level());
}

}  // namespace
