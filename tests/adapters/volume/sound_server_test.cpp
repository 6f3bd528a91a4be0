// The tests' private sound server (scripts/sound-server.sh), of either kind, keeps to its folder:
// a session bus named in the caller's environment sees no connection from it, and no bus is
// autolaunched for it on the caller's display (libdbus and GDBus do that where dbus-x11 is
// installed and no bus is named; a second PulseAudio then finds its name taken on that bus, and
// never comes up).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/adapters/volume/sound_server.h"
#include "tests/bus_names.h"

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
    // The daemon removes its socket as it ends: it is waited for (not a child of ours, so by its
    // pid), and a file gone meanwhile is no error.
    ~OwnBus() {
        if (pid_ > 0 && ::kill(pid_, SIGTERM) == 0) {
            for (int i = 0; i < 200 && ::kill(pid_, 0) == 0; ++i) {
                ::usleep(10000);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    OwnBus(const OwnBus&) = delete;
    OwnBus& operator=(const OwnBus&) = delete;

    const std::string& address() const { return address_; }

    // The names on the bus, sorted, as a new connection finds them (its own among them).
    std::vector<std::string> names() const { return busNames(run(listNamesCommand(address_))); }

private:
    std::string dir_;
    std::string address_;
    int pid_ = 0;
};

// An X server of the test's own (Xvfb), standing for the user's display: no bus has been
// autolaunched on it before.
class OwnDisplay {
public:
    OwnDisplay() {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "1", "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string number;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(out[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    ~OwnDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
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
        if (run("STRIP_SOUND_SERVER=" + kind + " " + Script + " kind") == kind + "\n") {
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
        {"the caller's session bus and display named", true},
        {"no bus named, the caller's display named", false},
    };
    for (const std::string& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(kind + ", " + c.what);
            const OwnBus bus;
            ASSERT_FALSE(bus.address().empty()) << "no session bus of the test's own";
            const OwnDisplay display;
            ASSERT_FALSE(display.name().empty()) << "no X server of the test's own";
            const Variables environment({
                {"STRIP_SOUND_SERVER", kind},
                {"DISPLAY", display.name()},
                {"DBUS_SESSION_BUS_ADDRESS", c.busNamed ? std::optional(bus.address()) : std::nullopt},
            });
            const std::string dir = tempDir("strip-volume-apart");
            ASSERT_FALSE(dir.empty());
            const bool up = startServer(dir).has_value();
            const std::vector<std::string> autolaunched = busProcessesFrom(dir);
            const std::vector<std::string> names = bus.names();
            succeeds(Script + " stop " + dir);
            for (const std::string& process : autolaunched) {
                ::kill(std::stoi(process.substr(process.find(' ') + 1)), SIGTERM);
            }
            std::error_code ignored;  // a bus killed just now may still be removing its socket
            std::filesystem::remove_all(dir, ignored);

            EXPECT_TRUE(up) << "could not start a private sound server";
            EXPECT_EQ(names, (std::vector<std::string>{":1.0", "org.freedesktop.DBus"}))
                << "the server connected to the caller's bus";
            EXPECT_TRUE(autolaunched.empty())
                << "a session bus was started for the server: " << autolaunched[0];
        }
    }
}

}  // namespace
