// The session bus of whoever started the tests (a terminal of the developer's own desktop names it)
// is never reached by what the tests start: those programs get the test run's own bus, or none.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/bus_names.h"
#include "tests/e2e/desktop.h"
#include "tests/temp_folder.h"

namespace {

// The names on a bus, sorted, as a new connection finds them (its own among them).
std::vector<std::string> namesOn(const std::string& bus) {
    return busNames(outputOf(listNamesCommand(bus)));
}

// This process's DBUS_SESSION_BUS_ADDRESS for as long as this lives.
class BusNamed {
public:
    explicit BusNamed(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            old_ = old;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~BusNamed() {
        if (old_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    BusNamed(const BusNamed&) = delete;
    BusNamed& operator=(const BusNamed&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(CallersSessionBus, NothingTheTestsStartReachesIt) {
    TempFolder dir;
    TempFolder busFolder;
    const auto socket = busFolder.path() / "bus";
    const std::string bus = "unix:path=" + socket.string();
    Helper daemon({"dbus-daemon", "--session", "--nofork", "--address=" + bus}, {},
                  busFolder.path() / "bus.log");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket); })) << "no session bus";

    {
        const BusNamed callers(bus);
        Desktop desk;
        StripProcess strip(dir.path());
        // Its icon is docked once the strip has looked for a StatusNotifier host on its bus.
        ASSERT_NE(waitForStrip(desk, strip), 0u);
        EXPECT_TRUE(eventually([&] { return desk.trayIconOf(strip.pid()).has_value(); })) << "no icon";
        // A program that does nothing but take the session bus: it has, or has ended, once it
        // has written a line.
        const auto said = dir.path() / "monitor.log";
        Helper monitor({"dbus-monitor", "--session"}, {}, said);
        EXPECT_TRUE(eventually([&] {
            std::error_code missing;
            const auto size = std::filesystem::file_size(said, missing);
            return !missing && size > 0;
        }));
        EXPECT_EQ(strip.terminate(), 0);
    }
    EXPECT_EQ(namesOn(bus), (std::vector<std::string>{":1.0", "org.freedesktop.DBus"}))
        << "a program the tests started connected to the caller's bus";
}

}  // namespace
