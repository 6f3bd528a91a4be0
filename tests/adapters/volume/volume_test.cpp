// Both volume adapters against a real PulseAudio server with a null sink: PulseVolume speaking to
// it directly, AlsaVolume through ALSA's pulse plugin. They must behave alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
// AlsaVolume through the sound server's plugin, the one mixer a machine without a card has (the
// plugin named, whichever ALSA plugins the machine has, while the volume lives).
struct Pulse : PulseVolume {
    Pulse(Scheduler& scheduler, FdWatcher& watcher) : PulseVolume(scheduler, watcher, ReplyTimeout) {}
};
struct Alsa : private AlsaThroughPulsePlugin, AlsaVolume {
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
    this->loop.runFor(ReplyTimeout);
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
    this->loop.runFor(ReplyTimeout);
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
}

// A level written is heard, as with a system's volume keys: the write unmutes. unmute() unmutes
// alone, and leaves every channel's level as it is.
TYPED_TEST(VolumeSound, LevelCommandsUnmuteAndUnmuteKeepsTheLevels) {
    auto& volume = this->volume;
    struct Case {
        const char* what;
        bool mutedBefore;
        std::function<void(Volume&)> command;
        std::optional<VolumeChanged> told;  // nothing: nothing changes, and nothing is told
        std::vector<long> raws;             // the sink's channels afterwards
    };
    const long quiet = 13107;  // 20%, beside 80% on the other channel
    const Case cases[] = {
        {"another level",
         true,
         [](Volume& v) { v.setLevel(30000); },
         VolumeChanged{30000, false},
         {volume_scale::presentedToRaw(30000, 0, 65536), -1}},
        {"the level it has",
         true,
         [](Volume& v) { v.setLevel(52428); },
         VolumeChanged{52428, false},
         {52429, quiet}},
        {"0, muted", true, [](Volume& v) { v.setLevel(0); }, VolumeChanged{0, false}, {0, 0}},
        {"unmute()", true, [](Volume& v) { v.unmute(); }, VolumeChanged{52428, false}, {52429, quiet}},
        {"unmute(), not muted", false, [](Volume& v) { v.unmute(); }, std::nullopt, {52429, quiet}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 52429 13107"));
        ASSERT_TRUE(
            succeeds(std::string("pactl set-sink-mute @DEFAULT_SINK@ ") + (c.mutedBefore ? "1" : "0")));
        ASSERT_TRUE(
            this->loop.runUntil([&] { return volume.muted() == c.mutedBefore && volume.level() == 52428u; }));
        this->loop.runUntilQuiet();
        this->reports.seen.clear();

        c.command(volume);
        EXPECT_TRUE(this->reports.seen.empty()) << "reported from inside the call";
        EXPECT_FALSE(volume.muted()) << "the volume says at once what it wrote";
        if (c.told) {
            const VolumeChanged change = this->expectOneChange();
            EXPECT_EQ(change, *c.told);
        } else {
            EXPECT_EQ(this->loop.runUntilQuiet(), 0);
            EXPECT_TRUE(this->reports.seen.empty());
        }
        EXPECT_FALSE(sinkMuted());
        const std::vector<long> raws = sinkRaws();
        ASSERT_EQ(raws.size(), 2u);
        EXPECT_EQ(raws[0], c.raws[0]);
        if (c.raws[1] >= 0) {
            EXPECT_EQ(raws[1], c.raws[1]);
        }
    }
}

// The loudest channel takes the level and the others keep their ratio to it, on a stereo sink and
// on one of eight channels, where the subwoofer may be the loudest; channels all at 0 come back
// level. A server of the test's own: the sink of eight channels is made the default there.
template <typename TypedVolume>
class VolumeBalance : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SOUND_SERVER();
        ASSERT_TRUE(server.up()) << "could not start a private sound server";
        ASSERT_TRUE(
            succeeds("pactl load-module module-null-sink sink_name=strip_eight channels=8 "
                     "channel_map=front-left,front-right,rear-left,rear-right,front-center,lfe,"
                     "side-left,side-right"));
    }

    PrivateServer server;
};
TYPED_TEST_SUITE(VolumeBalance, Volumes);

TYPED_TEST(VolumeBalance, TheLoudestChannelTakesTheLevelAndTheOthersKeepTheirRatio) {
    struct Case {
        const char* what;
        const char* sink;
        std::vector<long> before;  // raw, channel by channel
        std::uint32_t level;
        std::vector<long> after;  // raw, each within one step of its ratio
    };
    const Case cases[] = {
        // 80%/20% to 70%: 70%/17.5%.
        {"stereo, down", "strip_null", {52429, 13107}, 45875, {45875, 11469}},
        {"stereo, up to the top", "strip_null", {13107, 52429}, 65535, {16384, 65536}},
        {"stereo, a silent channel stays silent", "strip_null", {0, 32768}, 16384, {0, 16384}},
        {"stereo, to 0", "strip_null", {52429, 13107}, 0, {0, 0}},
        {"stereo, all at 0", "strip_null", {0, 0}, 20000, {20000, 20000}},
        // front-left, front-right, rear-left, rear-right, front-center, lfe, side-left, side-right
        {"eight, the subwoofer loudest",
         "strip_eight",
         {40000, 40000, 26000, 26000, 32000, 60000, 20000, 20000},
         30000,
         {20000, 20000, 13000, 13000, 16000, 30000, 10000, 10000}},
        {"eight, the subwoofer quietest, up",
         "strip_eight",
         {30000, 20000, 10000, 10000, 20000, 5000, 15000, 15000},
         60000,
         {60000, 40000, 20000, 20000, 40000, 10000, 30000, 30000}},
        {"eight, all at 0", "strip_eight", {0, 0, 0, 0, 0, 0, 0, 0}, 32768, std::vector<long>(8, 32769)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(succeeds(std::string("pactl set-default-sink ") + c.sink));
        std::string volumes;
        for (const long raw : c.before) {
            volumes += " " + std::to_string(raw);
        }
        ASSERT_TRUE(succeeds(std::string("pactl set-sink-volume ") + c.sink + volumes));
        ASSERT_EQ(sinkRaws(c.sink), c.before);

        PollLoop loop;
        Reports reports;
        TypeParam volume(loop, loop);
        openAndWaitForTheLevel(volume, loop, reports);
        const long loudest = *std::max_element(c.before.begin(), c.before.end());
        EXPECT_EQ(volume.level(), volume_scale::rawToPresented(loudest, 0, 65536))
            << "shown: the loudest channel";

        volume.setLevel(c.level);
        ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
        loop.runUntilQuiet();
        ASSERT_EQ(reports.seen.size(), 1u);
        EXPECT_EQ(std::get<VolumeChanged>(reports.seen[0]).level, c.level);
        EXPECT_EQ(volume.level(), c.level);
        const std::vector<long> after = sinkRaws(c.sink);
        ASSERT_EQ(after.size(), c.after.size());
        for (std::size_t channel = 0; channel < after.size(); ++channel) {
            SCOPED_TRACE(channel);
            EXPECT_LE(std::abs(after[channel] - c.after[channel]), 1) << after[channel];
        }
        EXPECT_EQ(*std::max_element(after.begin(), after.end()),
                  volume_scale::presentedToRaw(c.level, 0, 65536))
            << "the loudest channel has the level exactly";
        volume.close();
    }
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
        loop.runFor(ReplyTimeout + 2 * Reconnection::Interval);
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
        loop.runFor(ReplyTimeout);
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
    loop.runFor(Reconnection::Interval + ReplyTimeout);
    loop.runUntilQuiet();
    EXPECT_EQ(reports.seen.size(), 1u);
    EXPECT_FALSE(volume.level());
}

}  // namespace
