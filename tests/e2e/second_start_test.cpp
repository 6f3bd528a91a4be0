// A second start of the program in the same session: it hands over to the strip that runs, which
// shows itself (also when hidden to its icon), and ends with 0, having written nothing. Through the
// session bus where there is one, else through the runtime folder; two portable copies, each with
// its settings file, are still one strip.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/session_bus.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The session bus as the test command leaves it: none, unless a test makes its own; restored
// afterwards.
class NoSessionBus {
public:
    NoSessionBus() {
        if (const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            old_ = address;
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    ~NoSessionBus() {
        if (old_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
        }
    }
    NoSessionBus(const NoSessionBus&) = delete;
    NoSessionBus& operator=(const NoSessionBus&) = delete;

private:
    std::optional<std::string> old_;
};

class SecondStart : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(runtime.path());
        ::chmod(runtime.path().c_str(), 0700);
        fs::create_directories(first);
        fs::create_directories(second);
        // The second copy's own settings, which it must leave as they are.
        writeBytes(second / "volume-strip.ini",
                   "[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\nTop=300\r\nLeft=300\r\n");
    }

    std::vector<std::pair<std::string, std::string>> environment(
        std::vector<std::pair<std::string, std::string>> more = {}) const {
        more.emplace_back("XDG_RUNTIME_DIR", runtime.path().string());
        return more;
    }

    // The first strip, hidden to its icon; then another copy started: it ends with 0, at once, and
    // the first comes back; the second copy's folder is as it was.
    void handOver(const std::vector<std::pair<std::string, std::string>>& variables) {
        StripProcess strip(first, variables);
        const Window w = waitForStrip(desk, strip);
        ASSERT_TRUE(eventually([&] { return desk.trayIconOf(strip.pid()).has_value(); })) << "no icon";
        std::vector<std::string> downs(static_cast<std::size_t>(downsPastTheSoundItems()), "Down");
        ASSERT_TRUE(chooseWithKeys(desk, strip.pid(), strip_points::Bar, downs));  // "Згорнути в іконку"
        ASSERT_TRUE(eventually([&] { return !desk.viewable(w); }));
        const auto before = namesIn(second);
        const std::string settings = readBytes(second / "volume-strip.ini");

        StripProcess again(second, variables);
        EXPECT_EQ(again.wait(), 0) << again.errors();
        EXPECT_TRUE(eventually([&] { return desk.viewable(w); })) << "the strip did not come back";
        EXPECT_EQ(desk.windowsOf(strip.pid(), StripTitle).size(), 1u);
        auto after = namesIn(second);
        after.erase("stderr.txt");  // the test's own
        after.erase("volume-strip");
        auto expected = before;
        expected.erase("volume-strip");
        EXPECT_EQ(after, expected) << "the second copy wrote something";
        EXPECT_EQ(readBytes(second / "volume-strip.ini"), settings);
        EXPECT_TRUE(strip.running());
        EXPECT_EQ(strip.terminate(), 0);

        // Gone, it leaves the session to the next start.
        StripProcess next(second, variables);
        waitForStrip(desk, next);
        EXPECT_TRUE(next.running());
        EXPECT_EQ(next.terminate(), 0);
    }

    TempFolder dir;
    TempFolder runtime{dir.path()};
    fs::path first = dir.path() / "first copy";
    fs::path second = dir.path() / "second copy";
    Desktop desk;
};

}  // namespace

TEST_F(SecondStart, WithoutASessionBusTheRuntimeFolderHandsOver) {
    const NoSessionBus none;
    handOver(environment());
    EXPECT_TRUE(eventually([&] {
        return !fs::exists(runtime.path() /
                           ("volume-strip-_" + std::string(::getenv("DISPLAY")).substr(1) + ".socket"));
    })) << "the socket was left behind";
}

TEST_F(SecondStart, OnTheSessionBusTheNameHandsOver) {
    SessionBus bus;
    ASSERT_TRUE(bus.ready());
    handOver(environment(bus.environment()));
    std::set<std::string> left;
    for (const std::string& name : namesIn(runtime.path())) {
        if (name.starts_with("volume-strip")) {
            left.insert(name);
        }
    }
    EXPECT_TRUE(left.empty()) << "the runtime folder was used beside the bus";
}

// While a strip has the session's name, the bus says so: another program could find it there.
TEST_F(SecondStart, TheNameOnTheBusIsTheSessions) {
    SessionBus bus;
    ASSERT_TRUE(bus.ready());
    StripProcess strip(first, environment(bus.environment()));
    waitForStrip(desk, strip);
    std::string display = ::getenv("DISPLAY");
    display = display.substr(0, display.find('.', display.rfind(':')));
    for (char& c : display) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    const std::string name = std::string(STRIP_APPSTREAM_ID) + ".Session_" + display;
    EXPECT_TRUE(eventually([&] { return bus.owned(name); })) << name;
    const auto shown = bus.calls(1, 5000, name, "/Strip", std::string(STRIP_APPSTREAM_ID) + ".Strip", "Show");
    EXPECT_EQ(shown.answered, 1) << shown.error;
    EXPECT_EQ(strip.terminate(), 0);
    EXPECT_TRUE(eventually([&] { return !bus.owned(name); }));
}
