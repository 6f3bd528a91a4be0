// What only AlsaVolume does: choosing the element on a mixer without "Master", and leaving the
// sound server to PulseVolume.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "adapters/alsa/alsa_volume.h"
#include "support/volume_scale.h"
#include "tests/adapters/volume/soft_mixer.h"
#include "tests/adapters/volume/sound_server.h"

namespace {

using namespace sound_test;

// ALSA's whole configuration replaced, for this process and the commands it runs, by a file of a
// test's own; files it loads lie beside it.
class AlsaConfiguration {
public:
    AlsaConfiguration() : dir_(tempDir("strip-alsa-conf")) {}
    ~AlsaConfiguration() {
        unsetenv("ALSA_CONFIG_PATH");
        std::filesystem::remove_all(dir_);
    }
    AlsaConfiguration(const AlsaConfiguration&) = delete;
    AlsaConfiguration& operator=(const AlsaConfiguration&) = delete;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    void use(const std::string& text) const {
        write("asound.conf", text);
        setenv("ALSA_CONFIG_PATH", path("asound.conf").c_str(), 1);
    }

private:
    std::string dir_;
};

// A default control device that is PulseAudio's with its controls renamed, as a card without
// "Master" would have them.
std::string renamedControls(const std::string& playbackName) {
    return "ctl.!default {\n"
           "    type remap\n"
           "    child { type pulse }\n"
           "    remap {\n"
           "        \"name='Master Playback Volume'\" \"name='" +
           playbackName +
           " Playback Volume'\"\n"
           "        \"name='Master Playback Switch'\" \"name='" +
           playbackName + " Playback Switch'\"\n    }\n}\n";
}

// Debian's way: the plugin becomes the default through a hook that loads its definitions only
// while a sound server takes connections.
std::string pluginWhileAServerRuns(const AlsaConfiguration& config) {
    config.write("pulse-default.conf", "ctl.!default { type pulse }\n");
    return "hook_func.pulse_load_if_running {\n"
           "    lib \"libasound_module_conf_pulse.so\"\n"
           "    func \"conf_pulse_hook_load_if_running\"\n"
           "}\n"
           "@hooks [ { func pulse_load_if_running files [ \"" +
           config.path("pulse-default.conf") + "\" ] errors false } ]\n";
}

// ALSA's default device is the tests' mixer in software (soft_mixer_plugin.cpp): "Master" with a
// dB scale of the test's choice and any number of channels, its state in a file of the test's.
class SoftMixer {
public:
    explicit SoftMixer(const soft_mixer::State& state) {
        soft_mixer::write(file(), state);
        config_.use(std::string("ctl_type.strip_soft { lib \"") + STRIP_SOFT_MIXER + "\" }\n" +
                    "ctl.!default { type strip_soft state \"" + file() + "\" }\n");
    }
    std::string file() const { return config_.path("mixer.state"); }
    std::vector<long> volumes() const {
        const auto state = soft_mixer::read(file());
        return state ? state->volumes : std::vector<long>{};
    }

private:
    AlsaConfiguration config_;
};

// A dB scale as its TLV says: so many hundredths of a dB a step up from the lowest, which may be
// silence.
soft_mixer::State scale(long maximum, long dbMinimum, long dbStep, bool silentAtMinimum,
                        std::vector<long> volumes) {
    soft_mixer::State state;
    state.maximum = maximum;
    state.dbMinimum = dbMinimum;
    state.dbStep = dbStep;
    state.silentAtMinimum = silentAtMinimum;
    state.switches.assign(volumes.size(), 1);
    state.volumes = std::move(volumes);
    return state;
}

soft_mixer::State rawSteps(long maximum, std::vector<long> volumes) {
    soft_mixer::State state = scale(maximum, 0, 0, false, std::move(volumes));
    state.hasDb = false;
    return state;
}

// A mixer as it stands, the level the strip writes to it, and each channel's step afterwards.
struct BalanceCase {
    const char* what;
    soft_mixer::State before;
    std::uint32_t level;
    std::vector<long> after;
};

// The balance a user hears is each channel's distance in dB from the loudest: on a dB scale the
// loudest channel takes the level, and the others move with it by as many dB. Where the scale is
// shown cubic, as alsamixer shows it, that keeps the ratios of the levels shown (80%/20% becomes
// 70%/17.5%). Every write is one the strip makes: the level shown, and so a move up or down.
TEST(AlsaVolumeBalance, TheLoudestChannelTakesTheLevelAndTheOthersKeepTheirDistanceInDb) {
    // -80 dB to 0 dB in steps of 0.08 dB, the lowest silent: 80% shown is raw 927 (-5.84 dB), 20%
    // is raw 476 (-41.92 dB). 70% is -9.29 dB, the step below it raw 883 (-9.36 dB).
    const BalanceCase cases[] = {
        {"80%/20% to 70%: 70%/17.5%", scale(1000, -8000, 8, true, {927, 476}), 45875, {883, 432}},
        {"eight channels, the subwoofer loudest, up to the top",
         scale(1000, -8000, 8, true, {800, 800, 700, 700, 750, 900, 600, 600}),
         65535,
         {900, 900, 800, 800, 850, 1000, 700, 700}},
        {"eight channels down, the subwoofer quietest",
         scale(1000, -8000, 8, true, {900, 900, 800, 800, 850, 500, 700, 700}),
         19661,  // 30%: -31.38 dB
         {607, 607, 507, 507, 557, 207, 407, 407}},
        // Silence is no balance: a channel pushed below the lowest step stays at the lowest that is
        // heard, so that it comes back with the others.
        {"a channel below the lowest step is still heard",
         scale(1000, -8000, 8, true, {1000, 50}),
         19661,
         {607, 1}},
        {"a silent channel stays silent", scale(1000, -8000, 8, true, {800, 0}), 65535, {1000, 0}},
        {"to 0", scale(1000, -8000, 8, true, {927, 476}), 0, {0, 0}},
        {"all silent come back level", scale(1000, -8000, 8, true, {0, 0}), 32768, {775, 775}},  // -18.06 dB
        // A press on the bar where it stands moves nothing. Low on a scale down to -120 dB in
        // hundredths of a dB, -119.80 dB shows as 660, and 660 reads back as -119.82 dB.
        {"the level it has", scale(12000, -12000, 1, true, {20, 20}), 660, {20, 20}},
        // -65.25 dB to 0 dB in quarters of a dB, the lowest heard: stretched so that it shows as 0.
        {"a lowest step that is heard", scale(261, -6525, 25, false, {200, 100}), 65535, {261, 161}},
        // 24 dB in all, shown linear in dB.
        {"a narrow range", scale(48, -2400, 50, false, {40, 20}), 32768, {24, 4}},
    };
    for (const BalanceCase& c : cases) {
        SCOPED_TRACE(c.what);
        SoftMixer mixer(c.before);
        PollLoop loop;
        Reports reports;
        AlsaVolume volume(loop, loop);
        ASSERT_TRUE(volume.open(reports.listener()));
        const bool moves = volume.level() != c.level;
        volume.setLevel(c.level);
        EXPECT_EQ(mixer.volumes(), c.after);
        EXPECT_EQ(volume.level(), c.level) << "the level written is shown";
        if (moves) {
            ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
        }
        loop.runUntilQuiet();
        ASSERT_EQ(reports.seen.size(), moves ? 1u : 0u);
        volume.close();
    }
}

// On raw steps, without a dB scale, the ratios of the steps are kept; and on a scale of few steps, a
// step of the strip that rounds to where the element is moves it one step all the same.
TEST(AlsaVolumeBalance, RawStepsKeepTheirRatioAndEveryStepMovesTheLoudestChannel) {
    // 6 of 10 steps shows as 39321.
    const BalanceCase cases[] = {
        {"ratio, down", rawSteps(100, {80, 20}), 45875, {70, 18}},  // 17.5 rounds up
        {"ratio, eight channels",
         rawSteps(100, {60, 60, 40, 40, 50, 90, 30, 30}),
         29491,  // 45 steps
         {30, 30, 20, 20, 25, 45, 15, 15}},
        {"a step up that rounds to where it is", rawSteps(10, {6, 3}), 39321 + 3000, {7, 4}},
        {"a step down that rounds to where it is", rawSteps(10, {6, 3}), 39321 - 3000, {5, 3}},
        // -30 dB to 0 dB in 3 dB steps: 6 steps up (-12 dB) shows as 30165; the nearest step to
        // 31165 is still 6, the next one up 7.
        {"a step up that rounds to where it is, on a dB scale",
         scale(10, -3000, 300, false, {6, 3}),
         31165,
         {7, 4}},
        {"at the top, up does nothing", rawSteps(10, {10, 5}), 65535, {10, 5}},
    };
    for (const BalanceCase& c : cases) {
        SCOPED_TRACE(c.what);
        SoftMixer mixer(c.before);
        PollLoop loop;
        Reports reports;
        AlsaVolume volume(loop, loop);
        ASSERT_TRUE(volume.open(reports.listener()));
        volume.setLevel(c.level);
        EXPECT_EQ(mixer.volumes(), c.after);
        EXPECT_EQ(volume.level(), c.level);
        volume.close();
    }
}

// Another program moves one channel: the next write keeps the balance as it is now.
TEST(AlsaVolumeBalance, ABalanceSetByAnotherProgramIsTheOneKept) {
    SoftMixer mixer(scale(1000, -8000, 8, true, {800, 800}));
    PollLoop loop;
    Reports reports;
    AlsaVolume volume(loop, loop);
    ASSERT_TRUE(volume.open(reports.listener()));
    ASSERT_TRUE(succeeds("amixer -q -D default cset name='Master Playback Volume' 700,400"));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); })) << "the change was not told";
    loop.runUntilQuiet();
    volume.setLevel(65535);
    EXPECT_EQ(mixer.volumes(), (std::vector<long>{1000, 700}));
    volume.close();
}

// Two mixers ALSA's configuration describes, "default" standing for the first, and one that reaches
// its mixer through the sound server. The outputs are the two, by their descriptions, the first
// current; a choice follows the other one's mixer from then on, reported from the loop as another
// device; mute switches the output chosen off, its level kept.
TEST(AlsaVolumeOutputs, ListsTheDescribedMixersAndFollowsTheOneChosen) {
    AlsaConfiguration config;
    const std::string speakers = config.path("speakers.state");
    const std::string headset = config.path("headset.state");
    ASSERT_TRUE(soft_mixer::write(speakers, rawSteps(100, {60, 60})));
    ASSERT_TRUE(soft_mixer::write(headset, rawSteps(100, {20, 20})));
    config.use(std::string("ctl_type.strip_soft { lib \"") + STRIP_SOFT_MIXER + "\" }\n" +
               "ctl.speakers { type strip_soft state \"" + speakers +
               "\" hint.description \"Динаміки\" }\n"
               "ctl.headset { type strip_soft state \"" +
               headset +
               "\" hint { show on description \"Гарнітура\" } }\n"
               "ctl.server { type pulse hint.description \"The sound server\" }\n"
               "ctl.!default \"speakers\"\n");
    PollLoop loop;
    Reports reports;
    AlsaVolume volume(loop, loop);
    ASSERT_TRUE(volume.open(reports.listener()));
    EXPECT_EQ(volume.level(), volume_scale::rawToPresented(60, 0, 100));
    Outputs outputs = volume.outputs();
    std::sort(outputs.list.begin(), outputs.list.end(),
              [](const Output& a, const Output& b) { return a.id < b.id; });
    EXPECT_EQ(outputs.list, (std::vector<Output>{{"headset", "Гарнітура"}, {"speakers", "Динаміки"}}));
    EXPECT_EQ(outputs.current, "speakers") << "what \"default\" names";
    EXPECT_TRUE(outputs.kept);
    EXPECT_TRUE(outputs.switchable);

    atOnce([&] { volume.chooseOutput("headset"); });
    EXPECT_TRUE(reports.seen.empty()) << "reported from inside chooseOutput()";
    EXPECT_EQ(volume.outputs().current, "headset");
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(std::get<VolumeChanged>(reports.seen[0]).level, volume_scale::rawToPresented(20, 0, 100));
    EXPECT_GE(reports.outputChanges, 1);
    reports.seen.clear();

    volume.setLevel(volume_scale::rawToPresented(40, 0, 100));
    EXPECT_EQ(soft_mixer::read(headset)->volumes, (std::vector<long>{40, 40}));
    EXPECT_EQ(soft_mixer::read(speakers)->volumes, (std::vector<long>{60, 60})) << "the other is left alone";
    loop.runUntilQuiet();
    reports.seen.clear();
    // The other one's changes are none of ours now.
    soft_mixer::State moved = *soft_mixer::read(speakers);
    moved.volumes = {10, 10};
    ASSERT_TRUE(soft_mixer::write(speakers, moved));
    loop.runUntilQuiet();
    EXPECT_TRUE(reports.seen.empty());

    volume.mute();
    EXPECT_EQ(soft_mixer::read(headset)->switches, (std::vector<long>{0, 0}));
    EXPECT_EQ(soft_mixer::read(headset)->volumes, (std::vector<long>{40, 40})) << "the level is kept";
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    EXPECT_TRUE(std::get<VolumeChanged>(reports.seen[0]).muted);
    reports.seen.clear();

    // What is not listed is never opened: the sound server's device, or one that is not there.
    for (const char* other : {"server", "nothing"}) {
        volume.chooseOutput(other);
        EXPECT_EQ(volume.outputs().current, "headset") << other;
    }
    loop.runUntilQuiet();
    EXPECT_TRUE(reports.seen.empty());
    volume.close();
    EXPECT_TRUE(volume.outputs().list.empty());
}

TEST(AlsaVolumeElements, WithoutMasterTheFirstPlaybackVolumeIsTheMasterVolume) {
    REQUIRE_SOUND_SERVER();
    // "Capture" comes first in ALSA's order of names and has no playback volume; "Zeta" comes after it.
    AlsaConfiguration config;
    config.use(renamedControls("Zeta"));
    const std::string controls = run("amixer -D default scontrols");
    ASSERT_EQ(controls, "Simple mixer control 'Capture',0\nSimple mixer control 'Zeta',0\n")
        << "ALSA's remap plugin is not at hand";

    PollLoop loop;
    Reports reports;
    // The sound server's mixer through the plugin is the one a machine without a card has.
    AlsaVolume volume(loop, loop, AlsaVolume::ThroughSoundServer::Allow);
    ASSERT_TRUE(volume.open(reports.listener()));
    ASSERT_TRUE(succeeds("amixer -q -D default sset Zeta 30%"));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(std::get<VolumeChanged>(reports.seen[0]).level,
              volume_scale::rawToPresented(sinkRaw(), 0, 65536));

    volume.setLevel(20000);
    EXPECT_EQ(sinkRaw(), volume_scale::presentedToRaw(20000, 0, 65536));
    ASSERT_TRUE(succeeds("amixer -q -D default sset Zeta mute"));
    ASSERT_TRUE(loop.runUntil([&] { return volume.muted(); }));
    ASSERT_TRUE(succeeds("amixer -q -D default sset Zeta unmute"));
    ASSERT_TRUE(loop.runUntil([&] { return !volume.muted(); }));
    volume.close();
}

// The sound server's own volume is PulseVolume's: ALSA's default device routed to the server
// through ALSA's PulseAudio plugin, however the configuration says so, is no way to the volume.
TEST(AlsaVolumeThroughTheSoundServer, ThePluginIsNoWayToTheVolume) {
    REQUIRE_SOUND_SERVER();
    struct Case {
        const char* what;
        std::function<std::string(const AlsaConfiguration&)> configuration;
    };
    const Case cases[] = {
        {"the plugin as the default",
         [](const AlsaConfiguration&) { return "ctl.!default { type pulse }\n"; }},
        {"the plugin by another name",
         [](const AlsaConfiguration&) { return "ctl.sound { type pulse }\nctl.!default \"sound\"\n"; }},
        {"the plugin's controls renamed", [](const AlsaConfiguration&) { return renamedControls("Zeta"); }},
        {"a remap of the plugin by name",
         [](const AlsaConfiguration&) {
             return "ctl.sound { type pulse }\nctl.!default { type remap child \"sound\" }\n";
         }},
        {"the plugin while a server runs", pluginWhileAServerRuns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlsaConfiguration config;
        config.use(c.configuration(config));
        PollLoop loop;
        Reports reports;
        AlsaVolume refusing(loop, loop);
        EXPECT_FALSE(refusing.open(reports.listener()));
        EXPECT_FALSE(refusing.level());
        EXPECT_EQ(loop.watchedCount(), 0u);
        EXPECT_EQ(loop.timerCount(), 0u);
        // The same configuration does reach the server's mixer.
        AlsaVolume allowing(loop, loop, AlsaVolume::ThroughSoundServer::Allow);
        EXPECT_TRUE(allowing.open(reports.listener()));
        EXPECT_TRUE(allowing.level());
        allowing.close();
        EXPECT_TRUE(reports.seen.empty());
    }
}

// The plugin waits without limit for a server that has stopped answering, so the device must be
// known for the server's without opening it. The open runs in a child process: one that never
// returns fails the test instead of hanging it.
TEST(AlsaVolumeThroughTheSoundServer, AStoppedServerHoldsNoOpen) {
    REQUIRE_SOUND_SERVER();
    PrivateServer server;  // continued and stopped at the end, however the test ends
    ASSERT_TRUE(server.up()) << "could not start a private sound server";
    AlsaConfiguration config;
    config.use(pluginWhileAServerRuns(config));
    ASSERT_TRUE(server.pause());

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PollLoop loop;
        AlsaVolume volume(loop, loop);
        _exit(volume.open([](const VolumeReport&) {}) ? 1 : 0);
    }
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - started < 10 * AtOnce) {
        usleep(10000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        FAIL() << "open() never returned";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, AtOnce) << "open() waited for the server";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "opened through the plugin";
}

// No card at start: the devices' folder is waited for, and in it a card's control device, with
// nothing but that watch and no timer; when one comes, "default" is opened again, and its level
// comes as VolumeBack. A machine without a sound card has no real card to plug in: the control
// device here is a file the test makes, and behind "default" is the one mixer such a machine has,
// the sound server's through ALSA's plugin, which stays unreachable until the card "comes".
TEST(AlsaVolumeLateCard, ACardThatComesIsTakenAndNothingRunsWhileWaiting) {
    REQUIRE_SOUND_SERVER();  // pactl and the script at hand
    const std::string dir = tempDir("strip-alsa-late");
    ASSERT_FALSE(dir.empty());
    // Removed once the server has stopped: its pid file is in there.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(
        &dir, [](const std::string* folder) { std::filesystem::remove_all(*folder); });
    LaterServer server(dir + "/sound");
    ServerAddress use(server.address());
    AlsaConfiguration config;
    config.use("ctl.!default { type pulse }\n");
    const std::string devices = dir + "/dev/snd";

    PollLoop loop;
    Reports reports;
    AlsaVolume volume(loop, loop, AlsaVolume::ThroughSoundServer::Allow, devices);
    bool opened = true;
    atOnce([&] { opened = volume.open(reports.listener()); });
    ASSERT_FALSE(opened);
    EXPECT_FALSE(volume.level());
    EXPECT_EQ(loop.watchedCount(), 1u) << "only the devices' folder is watched";
    EXPECT_EQ(loop.timerCount(), 0u) << "nothing is polled";

    // Reachable now, but nothing says so: still waiting, and quiet.
    ASSERT_TRUE(server.start());
    std::filesystem::create_directories(devices);
    std::ofstream(devices + "/pcmC0D0p").put('\n');  // no control device
    EXPECT_LT(loop.runUntilQuiet(), 10);
    EXPECT_EQ(loop.runUntilQuiet(), 0) << "woken while nothing happened";
    EXPECT_TRUE(reports.seen.empty());
    EXPECT_EQ(loop.watchedCount(), 1u);

    std::ofstream(devices + "/controlC0").put('\n');
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); })) << "the card was never taken";
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    const auto* back = std::get_if<VolumeBack>(&reports.seen[0]);
    ASSERT_TRUE(back) << "the first level comes as the volume's return";
    reports.seen.clear();
    const ServerAddress pactlHere(server.address());
    EXPECT_EQ(back->level, volume_scale::rawToPresented(sinkRaw(), 0, 65536));

    // From here on it is a mixer like any other: it follows, and it writes.
    ASSERT_TRUE(server.pactl("set-sink-volume @DEFAULT_SINK@ 30%"));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    EXPECT_EQ(std::get<VolumeChanged>(reports.seen[0]).level,
              volume_scale::rawToPresented(sinkRaw(), 0, 65536));
    volume.setLevel(20000);
    EXPECT_EQ(sinkRaw(), volume_scale::presentedToRaw(20000, 0, 65536));

    // Closed, it watches nothing; another card is none of its business.
    volume.close();
    EXPECT_EQ(loop.watchedCount(), 0u);
    reports.seen.clear();
    std::ofstream(devices + "/controlC1").put('\n');
    loop.runUntilQuiet();
    EXPECT_TRUE(reports.seen.empty());
}

}  // namespace
