// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "tests/e2e/desktop.h"
#include "tests/e2e/shell_command.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// The program installed where its user may not write (by hand into a folder of root's, or from
// its Debian package into /usr/bin) and run by an ordinary user: the settings go to that user's
// configuration folder.

namespace {

constexpr unsigned Nobody = 65534;

// An installed program, run as nobody with a home folder of its own and nothing else of ours
// that names a folder: no XDG_CONFIG_HOME, so the default ~/.config counts. Its sound server is
// root's, out of nobody's reach, and ALSA is given no mixer: the "no mixer" box shows at start.
class InstalledStrip {
public:
    InstalledStrip(const fs::path& program, const fs::path& home, const fs::path& logFolder) {
        const fs::path noMixer = logFolder / "no-mixer.conf";
        std::ofstream(noMixer) << "# nothing here\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that crashed
            const fs::path errors = logFolder / ("stderr-" + std::to_string(::getpid()) + ".txt");
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::dup2(fd, STDERR_FILENO);
            }
            ::setenv("HOME", home.c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            ::setenv("ALSA_CONFIG_PATH", noMixer.c_str(), 1);
            ::setenv("PULSE_SERVER", ("unix:" + (logFolder / "no-server").string()).c_str(), 1);
            if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) {
                ::_exit(126);
            }
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    InstalledStrip(const InstalledStrip&) = delete;
    InstalledStrip& operator=(const InstalledStrip&) = delete;
    ~InstalledStrip() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    int pid() const { return pid_; }
    bool running() {
        if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ > 0;
    }
    // Its exit status once it has ended by itself; -1 when it does not.
    int exitStatus() {
        if (!eventually([&] { return !running(); })) {
            return -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

private:
    int pid_ = -1;
    int status_ = 0;
};

class InstalledOnDesktop : public ::testing::Test {
protected:
    Desktop desk;
    TempFolder logs;
    TempFolder home;

    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "running the program as another user needs root";
        }
        fs::permissions(logs.path(), fs::perms(0777));
        ASSERT_EQ(::chown(home.path().c_str(), Nobody, Nobody), 0);
    }

    // The user's settings file, where the XDG rules put it.
    fs::path userSettings() const { return home.path() / ".config/volume-strip/volume-strip.ini"; }

    // Answers the box of that caption, as a hand does.
    void dismissBox(InstalledStrip& strip, const char* caption) { answerBox(desk, strip.pid(), caption); }

    // The strip of a program that just started, once its "no mixer" box is answered.
    Window startedStrip(InstalledStrip& strip) {
        dismissBox(strip, "Регулятор звуку QX");
        std::optional<Window> w;
        EXPECT_TRUE(eventually([&] {
            return (w = desk.viewableWindowOf(strip.pid(), StripTitle)).has_value();
        })) << "the strip never appeared";
        return w.value_or(0);
    }

    bool stripAt(Window w, Point topLeft) {
        const Rect g = desk.geometry(w);
        return g.left == topLeft.x && g.top == topLeft.y;
    }

    // Drags the strip by its handle from the screen's origin by (dx, dy), in small steps.
    void dragFromOrigin(int dx, int dy) {
        const Point from = strip_points::Handle;
        desk.press(from);
        const int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            desk.move({from.x + dx * i / steps, from.y + dy * i / steps});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        desk.release({from.x + dx, from.y + dy});
    }

    // Starts the program, moves it from the origin to `place`, closes it with its close cross and
    // starts it again: it must come back there. The place is saved in the user's configuration
    // folder, in the bytes a portable copy writes beside itself, in folders private to the user.
    void moveCloseAndComeBack(const fs::path& program, Point place) {
        {
            InstalledStrip strip(program, home.path(), logs.path());
            const Window w = startedStrip(strip);
            ASSERT_TRUE(eventually([&] {
                return stripAt(w, {0, 0});
            })) << "a first start opens at the origin";
            dragFromOrigin(place.x, place.y);
            ASSERT_TRUE(eventually([&] { return stripAt(w, place); }))
                << desk.geometry(w).left << "," << desk.geometry(w).top;
            desk.click({place.x + strip_points::Close.x, place.y + strip_points::Close.y});
            EXPECT_EQ(strip.exitStatus(), 0) << "the close cross ends the program";
        }

        // "Розміщення" and "Стан" in Windows-1251.
        EXPECT_EQ(readBytes(userSettings()),
                  "[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\nTop=" + std::to_string(place.y) +
                      "\r\nLeft=" + std::to_string(place.x) + "\r\n[\xD1\xF2\xE0\xED]\r\nSnap=1\r\n");
        for (const fs::path& folder : {home.path() / ".config", home.path() / ".config/volume-strip"}) {
            struct stat status {};
            ASSERT_EQ(::stat(folder.c_str(), &status), 0) << folder;
            EXPECT_EQ(status.st_uid, Nobody) << folder;
            EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
        }
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(userSettings().parent_path()),
                                        fs::directory_iterator()),
                  std::vector<fs::path>{userSettings()})
            << "only the settings file";

        InstalledStrip again(program, home.path(), logs.path());
        const Window w = startedStrip(again);
        EXPECT_TRUE(eventually([&] { return stripAt(w, place); }))
            << desk.geometry(w).left << "," << desk.geometry(w).top;
    }
};

}  // namespace

// Copied by hand into a folder of root's, as into /opt: nothing can be kept beside it.
TEST_F(InstalledOnDesktop, ByHandInRootsFolderTheSettingsGoToTheUsersFolder) {
    TempFolder opt;
    fs::permissions(opt.path(), fs::perms(0755));
    fs::copy_file(stripBinary(), opt.path() / "volume-strip");

    moveCloseAndComeBack(opt.path() / "volume-strip", {400, 300});
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(opt.path()), fs::directory_iterator()),
              std::vector<fs::path>{opt.path() / "volume-strip"})
        << "nothing left beside the program";
}

// When the user's own folder cannot be written either, no place at all can: the close says so in
// the error box and the strip stays, as a portable copy in a closed folder does.
TEST_F(InstalledOnDesktop, WithNoPlaceToWriteTheBoxShowsAndTheStripStays) {
    TempFolder opt;
    fs::permissions(opt.path(), fs::perms(0755));
    fs::copy_file(stripBinary(), opt.path() / "volume-strip");
    TempFolder rootsHome;
    fs::permissions(rootsHome.path(), fs::perms(0755));

    InstalledStrip strip(opt.path() / "volume-strip", rootsHome.path(), logs.path());
    startedStrip(strip);
    desk.click(strip_points::Close);
    dismissBox(strip, "Регулятор звуку QX");  // Unable to write to …
    EXPECT_TRUE(strip.running()) << "a close that could not save must not end the program";
    EXPECT_TRUE(desk.viewableWindowOf(strip.pid(), StripTitle).has_value());
    EXPECT_TRUE(fs::is_empty(rootsHome.path()));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(opt.path()), fs::directory_iterator()),
              std::vector<fs::path>{opt.path() / "volume-strip"});
}

// ---- The Debian package ----

namespace {

class DebianPackage : public InstalledOnDesktop {
protected:
    void SetUp() override {
        InstalledOnDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const std::optional<fs::path> deb = builtPackage();
        if (!deb || !fs::exists(*deb)) {
            GTEST_SKIP() << "no package built: run scripts/package.sh (the test command does), or name one "
                            "in STRIP_DEB";
        }
        // Never over a package of someone else's: this test installs and removes its own.
        if (runCommand("dpkg-query -W -f='${Status}' volume-strip").second == "install ok installed") {
            GTEST_FAIL() << "volume-strip is installed on this machine already; remove it (dpkg -r "
                            "volume-strip) for this test to install and remove its own";
        }
        std::cout << "installing " << deb->string() << '\n';
        const auto [status, output] = runCommand("dpkg -i '" + deb->string() + "'");
        installed_ = true;
        ASSERT_EQ(status, 0) << output;
    }

    void TearDown() override {
        if (installed_) {
            const auto [status, output] = runCommand("dpkg -r volume-strip");
            EXPECT_EQ(status, 0) << output;
            EXPECT_FALSE(fs::exists("/usr/bin/volume-strip"));
        }
    }

private:
    bool installed_ = false;
};

}  // namespace

// Installed from its package, the program lies in /usr/bin, where no user may write; a user's
// place is kept in that user's configuration folder.
TEST_F(DebianPackage, AnOrdinaryUsersPlaceIsKeptInTheirConfigurationFolder) {
    const std::string depends = runCommand("dpkg-query -W -f='${Depends}' volume-strip").second;
    for (const char* library : {"libqt6widgets6", "libqt6svg6", "libpulse0", "libasound2"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }
    EXPECT_EQ(runCommand("dpkg-query -W -f='${Recommends}' volume-strip").second, "qt6-wayland");
    for (const char* file : {"/usr/bin/volume-strip", "/usr/share/applications/volume-strip.desktop",
                             "/usr/share/icons/hicolor/48x48/apps/volume-strip.png",
                             "/usr/share/icons/hicolor/scalable/apps/volume-strip.svg"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }

    moveCloseAndComeBack("/usr/bin/volume-strip", {400, 300});
    EXPECT_FALSE(fs::exists("/usr/bin/volume-strip.ini"));
}

// ---- cmake --install ----

// The build installs where desktops look: the program in bin/, its entry in share/applications/,
// its icons by size in the hicolor theme, its manual page, its AppStream metadata, its copyright
// and changelog; each the file it was made from.
TEST(CMakeInstall, PutsEachFileWhereDesktopsLook) {
    TempFolder prefix;
    const fs::path build = stripBinary().parent_path();
    const auto [status, output] =
        runCommand("cmake --install '" + build.string() + "' --prefix '" + prefix.path().string() + "'");
    ASSERT_EQ(status, 0) << output;

    const fs::path resources = fs::path(STRIP_SOURCE_DIR) / "resources";
    const fs::path made = build / "packaging/linux";
    const std::pair<std::string, fs::path> files[] = {
        {"bin/volume-strip", stripBinary()},
        {"share/applications/volume-strip.desktop", resources / "volume-strip.desktop"},
        {"share/icons/hicolor/16x16/apps/volume-strip.png", resources / "volume-strip-16.png"},
        {"share/icons/hicolor/24x24/apps/volume-strip.png", resources / "volume-strip-24.png"},
        {"share/icons/hicolor/32x32/apps/volume-strip.png", resources / "volume-strip-32.png"},
        {"share/icons/hicolor/48x48/apps/volume-strip.png", resources / "volume-strip-48.png"},
        {"share/icons/hicolor/scalable/apps/volume-strip.svg", resources / "volume-strip.svg"},
        {"share/man/man1/volume-strip.1.gz", made / "volume-strip.1.gz"},
        {"share/metainfo/" STRIP_APPSTREAM_ID ".metainfo.xml", made / STRIP_APPSTREAM_ID ".metainfo.xml"},
        {"share/doc/volume-strip/copyright", made / "copyright"},
        {"share/doc/volume-strip/changelog.gz", made / "changelog.gz"},
    };
    std::vector<std::string> expected;
    for (const auto& [installed, source] : files) {
        expected.push_back(installed);
        EXPECT_EQ(readBytes(prefix.path() / installed), readBytes(source)) << installed;
    }
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(prefix.path())) {
        if (!entry.is_directory()) {
            found.push_back(fs::relative(entry.path(), prefix.path()).string());
        }
    }
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << "exactly these files";
    EXPECT_EQ(fs::status(prefix.path() / "bin/volume-strip").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
}

// The entry as desktops read it: the freedesktop.org validator finds nothing to say.
TEST(CMakeInstall, TheDesktopEntryIsValid) {
    if (!onPath("desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate is missing (Debian: desktop-file-utils)";
    }
    const auto [status, output] = runCommand("desktop-file-validate '" + std::string(STRIP_SOURCE_DIR) +
                                             "/resources/volume-strip.desktop'");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
}
