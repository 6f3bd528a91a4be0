// The session start and the sound settings as freedesktop.org's rules and the desktops have them,
// on real files in a folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "adapters/posix/desktop_sound_settings.h"
#include "adapters/posix/xdg_autostart.h"
#include "ports/errors.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Environment variables set for as long as this lives.
class Variables {
public:
    explicit Variables(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = ::getenv(name.c_str());
            old_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~Variables() {
        for (const auto& [name, value] : old_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    Variables(const Variables&) = delete;
    Variables& operator=(const Variables&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> old_;
};

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// An executable file, as a program on PATH is.
void writeProgram(const fs::path& path) {
    writeText(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all);
}

}  // namespace

// The path as the Exec key holds it, and read back: quoted, with the characters desktop entries
// reserve escaped inside the quotes, and then as a string value.
TEST(DesktopExec, APathIsQuotedAsDesktopEntriesQuoteItAndReadsBack) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/volume-strip", "\"/usr/bin/volume-strip\""},
        {"/home/me/My Programs/volume-strip", "\"/home/me/My Programs/volume-strip\""},
        {"/opt/$HOME/`x`/volume-strip", "\"/opt/\\\\$HOME/\\\\`x\\\\`/volume-strip\""},
        {"/opt/a\"b/volume-strip", "\"/opt/a\\\\\"b/volume-strip\""},
        {"/opt/back\\slash/volume-strip", "\"/opt/back\\\\\\\\slash/volume-strip\""},
        {"/opt/100%/volume-strip", "\"/opt/100%%/volume-strip\""},
        {"/opt/Програми/volume-strip", "\"/opt/Програми/volume-strip\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(desktopExecFor(c.path), c.exec);
        EXPECT_EQ(desktopExecProgram(desktopExecFor(c.path)), c.path);
    }
    // As people write them by hand.
    EXPECT_EQ(desktopExecProgram("volume-strip --flag"), "volume-strip");
    EXPECT_EQ(desktopExecProgram("/usr/bin/volume-strip"), "/usr/bin/volume-strip");
    EXPECT_EQ(desktopExecProgram("\"/no/closing/quote"), "");
}

class AutostartEntry : public ::testing::Test {
protected:
    TempFolder dir;
    fs::path config = dir.path() / "config";
    fs::path system = dir.path() / "xdg";
    fs::path bin = dir.path() / "bin";
    fs::path program = dir.path() / "Portable copy" / "volume-strip";
    Variables use{
        {{"XDG_CONFIG_HOME", config.string()}, {"XDG_CONFIG_DIRS", system.string()}, {"PATH", bin.string()}}};
    XdgAutostart autostart{program.string()};
    fs::path entry = config / "autostart" / "volume-strip.desktop";

    void SetUp() override { writeProgram(program); }
};

// Written whole, with this very program's path; read back as on; taken away again.
TEST_F(AutostartEntry, WrittenReadBackAndRemoved) {
    EXPECT_FALSE(autostart.enabled());
    autostart.setEnabled(true);
    const std::string text = readBytes(entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << text;
    EXPECT_TRUE(autostart.enabled());
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1)
        << "nothing else is left in the folder";
    EXPECT_FALSE(XdgAutostart((dir.path() / "another" / "volume-strip").string()).enabled())
        << "another copy's entry is not this one's";

    autostart.setEnabled(false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(autostart.enabled());
}

// What is really there counts, however it came to be.
TEST_F(AutostartEntry, AnEntryMadeByHandCountsAsItStands) {
    writeProgram(bin / "volume-strip");
    // Its folder's name has a space: unquoted, the path is two words.
    const std::string exec = "Exec=\"" + program.string() + "\"\n";
    const struct {
        const char* what;
        std::string text;
        bool enabled;
    } cases[] = {
        {"this program, quoted", "[Desktop Entry]\n" + exec, true},
        {"this program, unquoted", "[Desktop Entry]\nExec=" + program.string() + "\n", false},
        {"hidden", "[Desktop Entry]\n" + exec + "Hidden=true\n", false},
        {"turned off for GNOME", "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n", false},
        {"another program", "[Desktop Entry]\nExec=/usr/bin/pavucontrol\n", false},
        {"in another group", "[Desktop Action x]\n" + exec, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(entry, c.text);
        EXPECT_EQ(autostart.enabled(), c.enabled);
    }
    writeText(entry, "[Desktop Entry]\nExec=volume-strip\n");
    EXPECT_TRUE(XdgAutostart((bin / "volume-strip").string()).enabled()) << "by the name PATH finds it by";
}

// The system's entry starts the program too; turned off, the user's entry hides it.
TEST_F(AutostartEntry, TheSystemsEntryIsHiddenByTheUsers) {
    writeText(system / "autostart" / "volume-strip.desktop",
              "[Desktop Entry]\nExec=\"" + program.string() + "\"\n");
    EXPECT_TRUE(autostart.enabled());
    autostart.setEnabled(false);
    EXPECT_FALSE(autostart.enabled());
    EXPECT_NE(readBytes(entry).find("Hidden=true"), std::string::npos);
    autostart.setEnabled(true);
    EXPECT_TRUE(autostart.enabled());
}

// A folder that cannot be written is told in the program's words. (Root may write anywhere: a file
// stands where the folder would be.)
TEST_F(AutostartEntry, AFailedWriteIsAPlatformError) {
    writeText(config / "autostart", "not a folder");
    try {
        autostart.setEnabled(true);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + entry.string());
    }
    EXPECT_FALSE(autostart.enabled());
}

// The desktop's own panel first, as XDG_CURRENT_DESKTOP names the desktop, then the usual mixers.
TEST(SoundSettings, TheDesktopsOwnPanelComesFirstThenTheUsualMixers) {
    using Command = DesktopSoundSettings::Command;
    const std::vector<Command> mixers{{{"pavucontrol"}}, {{"pavucontrol-qt"}}, {{"qasmixer"}}};
    const struct {
        const char* desktop;
        std::vector<Command> first;
    } cases[] = {
        {"", {}},
        {"XFCE", {}},
        {"ubuntu:GNOME", {{{"gnome-control-center", "sound"}}}},
        {"KDE", {{{"systemsettings", "kcm_pulseaudio"}}, {{"systemsettings5", "kcm_pulseaudio"}}}},
        {"X-Cinnamon", {{{"cinnamon-settings", "sound"}}}},
        {"MATE", {{{"mate-volume-control"}}}},
        {"LXQt", {{{"pavucontrol-qt"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        std::vector<Command> expected = c.first;
        for (const Command& m : mixers) {
            if (std::find(expected.begin(), expected.end(), m) == expected.end()) {
                expected.push_back(m);
            }
        }
        EXPECT_EQ(DesktopSoundSettings::candidates(c.desktop), expected);
    }
}

// Found on PATH, or not there at all.
TEST(SoundSettings, AvailableOnlyWhereOneIsOnPath) {
    TempFolder dir;
    Variables use{{{"PATH", (dir.path() / "bin").string()}, {"XDG_CURRENT_DESKTOP", "GNOME"}}};
    DesktopSoundSettings settings;
    EXPECT_FALSE(settings.available());
    writeText(dir.path() / "bin" / "pavucontrol-qt", "not executable");
    EXPECT_FALSE(settings.available());
    writeProgram(dir.path() / "bin" / "pavucontrol-qt");
    EXPECT_TRUE(settings.available());
}
