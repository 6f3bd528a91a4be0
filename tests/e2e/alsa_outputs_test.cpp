// Without a sound server, ALSA's mixers are the outputs: two mixers in software that an ALSA
// configuration of the test's own describes, as a user's own configuration would. The strip's
// choice is the program's own, kept in the settings file beside the other keys, and the mixer
// chosen is the one the strip controls, then and after a new start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ini/cp1251.h"
#include "tests/adapters/volume/soft_mixer.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

soft_mixer::State mixerAt(long raw) {
    soft_mixer::State state;
    state.maximum = 100;
    state.hasDb = false;  // raw steps, shown as they are: 30 of 100 is 30%
    state.volumes = {raw, raw};
    state.switches = {1, 1};
    return state;
}

class AlsaOutputsOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(soft_mixer::write(speakers, mixerAt(30)));
        ASSERT_TRUE(soft_mixer::write(headset, mixerAt(80)));
        std::ofstream(config) << "ctl_type.strip_soft { lib \"" STRIP_SOFT_MIXER "\" }\n"
                              << "ctl.speakers { type strip_soft state \"" << speakers.string()
                              << "\" hint.description \"Динаміки\" }\n"
                              << "ctl.headset { type strip_soft state \"" << headset.string()
                              << "\" hint.description \"Гарнітура\" }\n"
                              << "ctl.!default \"speakers\"\n";
    }

    StripProcess start() {
        // No sound server: ALSA is the way.
        return StripProcess(dir.path(), {{"ALSA_CONFIG_PATH", config.string()},
                                         {"PULSE_SERVER", "unix:" + (dir.path() / "no-server").string()}});
    }
    std::vector<long> volumes(const std::filesystem::path& mixer) const {
        const auto state = soft_mixer::read(mixer.string());
        return state ? state->volumes : std::vector<long>{};
    }
    bool barShows(const Rect& at, double fraction) {
        return barFilledAround(desk, at, fraction - 0.05) && !barFilledAround(desk, at, fraction + 0.08);
    }

    TempFolder dir;
    Desktop desk;
    std::filesystem::path config = dir.path() / "asound.conf";
    std::filesystem::path speakers = dir.path() / "speakers.state";
    std::filesystem::path headset = dir.path() / "headset.state";
};

}  // namespace

TEST_F(AlsaOutputsOnDesktop, TheMixerChosenIsControlledAndKeptInTheSettings) {
    // Stored before: other keys, which stay as they are.
    writeBytes(dir.path() / "volume-strip.ini",
               utf8ToCp1251("[Розміщення]\r\nTop=0\r\nLeft=0\r\n[Стан]\r\nSnap=1\r\nOther=x\r\n"));
    {
        StripProcess strip = start();
        const Rect at = desk.geometry(waitForStrip(desk, strip));
        ASSERT_TRUE(eventually([&] { return barShows(at, 0.3); })) << "the default's mixer is not shown";

        ASSERT_TRUE(chooseWithKeys(desk, strip.pid(), strip_points::Bar, toOutput(1)));  // "Гарнітура"
        EXPECT_TRUE(eventually([&] { return barShows(at, 0.8); })) << "the bar stayed with the speakers";
        desk.click(strip_points::VolumeUp);
        EXPECT_TRUE(eventually([&] { return volumes(headset) == std::vector<long>{90, 90}; }));
        EXPECT_EQ(volumes(speakers), (std::vector<long>{30, 30})) << "the speakers were moved";

        desk.click(strip_points::Close);
        EXPECT_EQ(strip.wait(), 0);
    }
    EXPECT_EQ(cp1251ToUtf8(readBytes(dir.path() / "volume-strip.ini")),
              "[Розміщення]\r\nTop=0\r\nLeft=0\r\n[Стан]\r\nSnap=1\r\nOther=x\r\nOutput=headset\r\n");

    // Started again, the strip is the headset's from the start.
    StripProcess again = start();
    const Rect at = desk.geometry(waitForStrip(desk, again));
    EXPECT_TRUE(eventually([&] { return barShows(at, 0.9); })) << "the choice was not kept";
    desk.click(strip_points::VolumeDown);
    EXPECT_TRUE(eventually([&] { return volumes(headset) == std::vector<long>{80, 80}; }));
    EXPECT_EQ(volumes(speakers), (std::vector<long>{30, 30}));

    // Back to the speakers: the key says so.
    ASSERT_TRUE(chooseWithKeys(desk, again.pid(), strip_points::Bar, toOutput(0)));
    EXPECT_TRUE(eventually([&] { return barShows(at, 0.3); }));
    EXPECT_EQ(again.terminate(), 0);
    EXPECT_NE(cp1251ToUtf8(readBytes(dir.path() / "volume-strip.ini")).find("Output=speakers\r\n"),
              std::string::npos);
}
