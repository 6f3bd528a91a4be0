// The volume keys on a Wayland session: weston, headless, on a socket of the test's own; the
// desktop's global-shortcuts portal a stand-in (portal_peer) on a session bus of the test's own;
// the real program, on Wayland itself and through Xwayland; the level read back from the sound
// server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/session_bus.h"
#include "tests/temp_folder.h"

namespace {

constexpr int Start = 32768;
constexpr int Notch = 65535 / 20;

bool soundServerAt(int level) {
    return std::abs(sinkVolume() - level) <= 1;
}

bool sinkMuted() {
    return outputOf("pactl get-sink-mute @DEFAULT_SINK@").find("yes") != std::string::npos;
}

// weston with Xwayland, headless, on a socket and a runtime folder of its own.
class Compositor {
public:
    explicit Compositor(const std::filesystem::path& folder) : folder_(folder), runtime_(folder / "run") {
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        std::ofstream(folder_ / "weston.ini")
            << "[core]\nxwayland=true\nidle-time=0\n[shell]\npanel-position=none\n";
        server_.emplace(
            std::vector<std::string>{"weston", "--backend=headless-backend.so", "--use-pixman",
                                     "--config=" + (folder_ / "weston.ini").string(), "--socket=" + Socket,
                                     "--log=" + (folder_ / "weston.log").string()},
            std::vector<std::pair<std::string, std::string>>{{"XDG_RUNTIME_DIR", runtime_.string()}});
        ready_ = eventually([&] {
            std::smatch m;
            const std::string log = readBytes(folder_ / "weston.log");
            if (std::regex_search(log, m, std::regex(R"(xserver listening on display (:\d+))"))) {
                xDisplay_ = m[1];
            }
            return !xDisplay_.empty() && std::filesystem::exists(runtime_ / Socket);
        });
    }

    bool ready() const { return ready_; }
    std::string log() const { return readBytes(folder_ / "weston.log"); }
    // What the strip needs to find the compositor: on Wayland itself, or through Xwayland.
    std::vector<std::pair<std::string, std::string>> environment(bool throughX) const {
        return {{"XDG_RUNTIME_DIR", runtime_.string()},
                {"WAYLAND_DISPLAY", Socket},
                {"DISPLAY", throughX ? xDisplay_ : ""}};
    }

private:
    inline static const std::string Socket = "wayland-keys";
    std::filesystem::path folder_;
    std::filesystem::path runtime_;
    std::optional<Helper> server_;
    std::string xDisplay_;
    bool ready_ = false;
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
