// What only AlsaVolume does: choosing the element on a mixer without "Master", and leaving the
// sound server to PulseVolume.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <variant>

#include "adapters/alsa/alsa_volume.h"
#include "support/volume_scale.h"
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
        {"the plugin as the default", [](const AlsaConfiguration&) { return "ctl.!default { type pulse }\n"; }},
        {"the plugin by another name",
         [](const AlsaConfiguration&) { return "ctl.sound { type pulse }\nctl.!default \"sound\"\n"; }},
        {"the plugin's controls renamed", [](const AlsaConfiguration&) { return renamedControls("Zeta"); }},
        {"a remap of the plugin by name",
         [](const AlsaConfiguration&) { return "ctl.sound { type pulse }\nctl.!default { type remap child \"sound\" }\n"; }},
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
           std::chrono::steady_clock::now() - started < 10 * kAtOnce) {
        usleep(10000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        FAIL() << "open() never returned";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, kAtOnce) << "open() waited for the server";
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
    std::filesystem::remove_all(dir);
}

}  // namespace
