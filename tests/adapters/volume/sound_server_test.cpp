// The tests' private sound server (scripts/sound-server.sh), of either kind, keeps to its folder:
// a session bus named in the caller's environment sees no connection from it, and no bus is
// autolaunched for it on the display the tests run on (libdbus and GDBus do that where dbus-x11
// is installed and no bus is named, and the server then never comes up in time).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/adapters/volume/sound_server.h"

namespace {

using namespace sound_test;

// A session bus of the test's own, standing for the user's: nothing else knows its address.
class OwnBus {
public:
    OwnBus() : dir_(tempDir("strip-own-bus")) {
        // --fork returns once it listens, having printed where, and its process.
        std::istringstream lines(
            run("dbus-daemon --session --fork --print-address=1 --print-pid=1 "
                "--address=unix:path=" +
                dir_ + "/bus"));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("unix:", 0) == 0) {
                address_ = line;
            } else if (!line.empty() && std::all_of(line.begin(), line.end(), ::isdigit)) {
                pid_ = std::stoi(line);
            }
        }
    }
    ~OwnBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
        }
        std::filesystem::remove_all(dir_);
    }
    OwnBus(const OwnBus&) = delete;
    OwnBus& operator=(const OwnBus&) = delete;

    const std::string& address() const { return address_; }

    // The names on the bus, sorted, as a new connection finds them (its own among them). Unique
    // names count up from :1.0, so a connection that came and went still shows in the asker's.
    std::vector<std::string> names() const {
        std::istringstream reply(run("dbus-send --bus='" + address_ +
                                     "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                     "org.freedesktop.DBus.ListNames"));
        std::vector<std::string> names;
        for (std::string line; std::getline(reply, line);) {
            const auto open = line.find("string \"");
            if (open != std::string::npos) {
                const auto start = open + 8;
                names.push_back(line.substr(start, line.rfind('"') - start));
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string dir_;
    std::string address_;
    int pid_ = 0;
};

// Processes of a session bus (dbus-daemon, dbus-launch) started from the server: they inherit its
// environment, and with it its folder.
std::vector<std::string> busProcessesFrom(const std::string& folder) {
    std::vector<std::string> found;
    const std::string mark = "XDG_RUNTIME_DIR=" + folder;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (!(comm >> name) || name.rfind("dbus-", 0) != 0) {
            continue;
        }
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');) {
            if (variable == mark) {
                found.push_back(name + " " + entry.path().filename().string());
            }
        }
    }
    return found;
}

// The kinds of server the script can start here.
std::vector<std::string> installedKinds() {
    std::vector<std::string> kinds;
    for (const std::string kind : {"pulseaudio", "pipewire"}) {
        if (run("STRIP_SOUND_SERVER=" + kind + " " + kScript + " kind") == kind + "\n") {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

TEST(PrivateSoundServer, ReachesNoBusOfTheCallersAndAutolaunchesNone) {
    const std::vector<std::string> kinds = installedKinds();
    if (kinds.empty()) {
        if (inCi()) {
            FAIL() << "no sound server to start";
        }
        GTEST_SKIP() << "neither PulseAudio nor PipeWire with WirePlumber is installed";
    }
    struct Case {
        const char* what;
        bool busNamed;
    };
    const Case cases[] = {
        {"the caller's session bus named", true},
        {"no bus named, the display the tests run on (if any) at hand", false},
    };
    for (const std::string& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(kind + ", " + c.what);
            const OwnBus bus;
            ASSERT_FALSE(bus.address().empty()) << "no session bus of the test's own";
            const Variables environment({
                {"STRIP_SOUND_SERVER", kind},
                {"DBUS_SESSION_BUS_ADDRESS", c.busNamed ? std::optional(bus.address()) : std::nullopt},
            });
            const std::string dir = tempDir("strip-volume-apart");
            ASSERT_FALSE(dir.empty());
            const bool up = startServer(dir).has_value();
            const std::vector<std::string> autolaunched = busProcessesFrom(dir);
            const std::vector<std::string> names = bus.names();
            succeeds(kScript + " stop " + dir);
            for (const std::string& process : autolaunched) {
                ::kill(std::stoi(process.substr(process.find(' ') + 1)), SIGTERM);
            }
            std::filesystem::remove_all(dir);

            EXPECT_TRUE(up) << "could not start a private sound server";
            EXPECT_EQ(names, (std::vector<std::string>{":1.0", "org.freedesktop.DBus"}))
                << "the server connected to the caller's bus";
            EXPECT_TRUE(autolaunched.empty())
                << "a session bus was started for the server: " << autolaunched[0];
        }
    }
}

}  // namespace
