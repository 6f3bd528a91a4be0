#include <gtest/gtest.h>

#include "tests/e2e/desktop.h"
#include "tests/temp_folder.h"

#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

std::set<std::string> settingsFilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".ini") {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

}  // namespace

// The program's file replaced while it runs, as a rebuild or a package upgrade does it: the
// system then names the running program "volume-strip (deleted)", and the place must still be
// saved to volume-strip.ini beside it.
TEST(ReplacedExecutable, TheSettingsStillGoBesideTheProgram) {
    const struct {
        const char* how;
        bool renamedOver;
    } cases[] = {{"deleted and copied anew", false}, {"a new file renamed over it", true}};
    Desktop desk;
    for (const auto& c : cases) {
        TempFolder dir;
        StripProcess strip(dir.path());
        waitForStrip(desk, strip);

        const fs::path exe = dir.path() / "volume-strip";
        if (c.renamedOver) {
            fs::copy_file(stripBinary(), dir.path() / "volume-strip.new");
            fs::rename(dir.path() / "volume-strip.new", exe);
        } else {
            fs::remove(exe);
            fs::copy_file(stripBinary(), exe);
        }
        EXPECT_EQ(strip.terminate(), 0) << c.how;

        EXPECT_EQ(settingsFilesIn(dir.path()), std::set<std::string>{"volume-strip.ini"}) << c.how;
        // "[Розміщення]\r\nTop=" and "[Стан]\r\nSnap=1\r\n" in Windows-1251.
        const std::string bytes = readBytes(strip.settingsFile());
        EXPECT_TRUE(bytes.starts_with("[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\nTop=")) << c.how;
        EXPECT_TRUE(bytes.ends_with("[\xD1\xF2\xE0\xED]\r\nSnap=1\r\n")) << c.how;
    }
}
