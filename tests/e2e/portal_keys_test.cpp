// The volume keys on a Wayland session: weston, headless, on a socket of the test's own; the
// desktop's global-shortcuts portal a stand-in (portal_peer) on a session bus of the test's own;
// the real program, on Wayland itself and through Xwayland; the level read back from the sound
// server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/session_bus.h"
#include "tests/e2e/weston.h"
#include "tests/temp_folder.h"

namespace {

constexpr int Start = 32768;
constexpr int Notch = 65535 / 20;

// weston on a socket of its own, and what the strip needs to find it: on Wayland itself, or
// through Xwayland.
class Compositor : public HeadlessWeston {
public:
    explicit Compositor(const std::filesystem::path& folder)
        : HeadlessWeston(folder, "wayland-keys", "panel-position=none\n") {}
    std::vector<std::pair<std::string, std::string>> environment(bool throughX) const {
        auto environment = waylandOnly();
        environment.emplace_back("DISPLAY", throughX ? xDisplay() : "");
        return environment;
    }
};

std::vector<std::string> linesOf(const std::filesystem::path& file, const std::string& word) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(word + " ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

class PortalKeys : public ::testing::TestWithParam<bool> {
protected:
    TempFolder stripFolder;
    TempFolder westonFolder;
    Compositor weston{westonFolder.path()};
    SessionBus bus;
    std::optional<Helper> portal;
    std::optional<StripProcess> strip;

    void SetUp() override {
        ASSERT_TRUE(weston.ready()) << weston.log();
        ASSERT_TRUE(bus.ready()) << "no session bus";
        setSinkVolume(Start);
    }
    void TearDown() override { outputOf("pactl set-sink-mute @DEFAULT_SINK@ 0"); }

    std::filesystem::path portalLog() const { return bus.file("portal.log"); }

    void startPortal(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> command{PORTAL_PEER, portalLog().string()};
        command.insert(command.end(), extra.begin(), extra.end());
        portal.emplace(command, bus.environment(), bus.file("portal.out"));
        ASSERT_TRUE(eventually([&] { return bus.owned("org.freedesktop.portal.Desktop"); })) << "no portal";
    }

    // With the keys asked for in its settings, on Wayland itself or through Xwayland.
    void startStrip() {
        writeBytes(stripFolder.path() / "volume-strip.ini", "[Стан]\r\nVolumeKeys=1\r\n");
        auto environment = weston.environment(GetParam());
        const auto session = bus.environment();
        environment.insert(environment.end(), session.begin(), session.end());
        strip.emplace(stripFolder.path(), environment);
    }

    // A key press on the desktop, as the portal tells of it.
    void press(const std::string& id) {
        ASSERT_NE(
            outputOf("dbus-send --bus='" + bus.address() +
                     "' --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop "
                     "org.volumestrip.PortalPeer.Press string:" +
                     id),
            "")
            << "the portal did not answer";
    }
};

}  // namespace

// The three shortcuts are bound with the volume keys as their preferred keys, described in the
// strip's own words; each activation is a notch, or the mute.
TEST_P(PortalKeys, TheDesktopsPortalBindsTheKeysAndEachActivationIsANotch) {
    ASSERT_NO_FATAL_FAILURE(startPortal());
    ASSERT_NO_FATAL_FAILURE(startStrip());
    ASSERT_TRUE(eventually([&] { return linesOf(portalLog(), "bind").size() == 3; }))
        << readBytes(portalLog());
    EXPECT_EQ(linesOf(portalLog(), "bind"),
              (std::vector<std::string>{"bind volume-up XF86AudioRaiseVolume Звук +",
                                        "bind volume-down XF86AudioLowerVolume Звук -",
                                        "bind mute XF86AudioMute Вимкнути звук"}));
    ASSERT_TRUE(eventually([] { return soundServerAt(Start); }));
    ASSERT_NO_FATAL_FAILURE(press("volume-up"));
    EXPECT_TRUE(eventually([] { return soundServerAt(Start + Notch); })) << sinkVolume();
    press("volume-down");
    press("volume-down");
    EXPECT_TRUE(eventually([] { return soundServerAt(Start - Notch); })) << sinkVolume();
    press("mute");
    EXPECT_TRUE(eventually(sinkMuted)) << "not muted";
    EXPECT_EQ(strip->terminate(), 0);
    EXPECT_EQ(strip->errors().find("volume keys"), std::string::npos) << strip->errors();
}

// The user (or the desktop) says no: the session is closed, and the keys stay the desktop's.
TEST_P(PortalKeys, ARefusalClosesTheSession) {
    ASSERT_NO_FATAL_FAILURE(startPortal({"refuse"}));
    ASSERT_NO_FATAL_FAILURE(startStrip());
    ASSERT_TRUE(eventually([&] { return linesOf(portalLog(), "closed").size() == 1; }))
        << readBytes(portalLog());
    EXPECT_EQ(linesOf(portalLog(), "closed")[0], "closed " + linesOf(portalLog(), "session")[0].substr(8));
    EXPECT_EQ(strip->terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(OnWaylandAndThroughXwayland, PortalKeys, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Xwayland" : "WaylandItself"; });
