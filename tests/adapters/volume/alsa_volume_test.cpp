// What only AlsaVolume does: choosing the element on a mixer without "Master".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "adapters/alsa/alsa_volume.h"
#include "support/volume_scale.h"
#include "tests/adapters/volume/sound_server.h"

namespace {

using namespace sound_test;

// ALSA's whole configuration replaced, for this process and the commands it runs, by one whose
// default control device is PulseAudio's with its controls renamed, as a card without "Master"
// would have them.
class RenamedControls {
public:
    explicit RenamedControls(const std::string& playbackName) : dir_(tempDir("strip-alsa-conf")) {
        path_ = dir_ + "/asound.conf";
        std::ofstream(path_) << "ctl.!default {\n"
                                "    type remap\n"
                                "    child { type pulse }\n"
                                "    remap {\n"
                                "        \"name='Master Playback Volume'\" \"name='"
                             << playbackName
                             << " Playback Volume'\"\n"
                                "        \"name='Master Playback Switch'\" \"name='"
                             << playbackName << " Playback Switch'\"\n    }\n}\n";
        setenv("ALSA_CONFIG_PATH", path_.c_str(), 1);
    }
    ~RenamedControls() {
        unsetenv("ALSA_CONFIG_PATH");
        std::filesystem::remove_all(dir_);
    }

private:
    std::string dir_;
    std::string path_;
};

TEST(AlsaVolumeElements, WithoutMasterTheFirstPlaybackVolumeIsTheMasterVolume) {
    REQUIRE_SOUND_SERVER();
    // "Capture" comes first in ALSA's order of names and has no playback volume; "Zeta" comes after it.
    RenamedControls renamed("Zeta");
    const std::string controls = run("amixer -D default scontrols");
    ASSERT_EQ(controls, "Simple mixer control 'Capture',0\nSimple mixer control 'Zeta',0\n")
        << "ALSA's remap plugin is not at hand";

    PollLoop loop;
    Reports reports;
    AlsaVolume volume(loop, loop);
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

}  // namespace
