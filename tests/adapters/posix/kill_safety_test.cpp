// A save killed at any moment: the program's save (Top, Left, Snap, then the flush) runs in a child
// that gets SIGKILL at a random moment of it, over and over, and after every kill the file must be
// wholly as it was or wholly as the save makes it, never some values of each.

#include "adapters/posix/posix_settings_storage.h"
#include "support/ini/cp1251.h"

#include <gtest/gtest.h>

#include "tests/temp_folder.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string Missing = "(missing)";

// Under AddressSanitizer every fork and save costs ten times as much or more; that run looks for
// memory errors, which a hundred kills show as well as a thousand.
#if defined(__SANITIZE_ADDRESS__)
constexpr int Scale = 10;
#else
constexpr int Scale = 1;
#endif

// On tmpfs when there is one: a kill is about processes, not disks, and without the disk's fsync
// a whole save is short, so kills land in each of its writes.
TempFolder killFolder() {
    return TempFolder(::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path());
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Top, Left, Snap, in the order the program saves them.
using Values = std::array<std::string, 3>;

struct Setting {
    const char* section;
    const char* key;
};
const Setting Settings[3] = {{"Розміщення", "Top"}, {"Розміщення", "Left"}, {"Стан", "Snap"}};

// Of different lengths, so that a file cut short or run together shows.
const Values Saves[2] = {{"120", "-35", "1"}, {"40960", "7", "0"}};

// The settings with a hand edit around them. A save replaces the value lines where they stand, so
// the three values decide every byte of a whole file.
std::string fileWith(const Values& v) {
    return utf8ToCp1251("; положення смужки\r\n[Розміщення]\r\nTop=" + v[0] + "\r\nLeft=" + v[1] +
                        "\r\n\r\n[Інше]\r\nkeep = me\r\n[Стан]\r\nSnap=" + v[2] + "\r\n");
}

void save(const std::string& path, const Values& v) {
    PosixSettingsFile file(path);
    for (int i = 0; i < 3; ++i) {
        file.write(Settings[i].section, Settings[i].key, v[static_cast<std::size_t>(i)]);
    }
    file.flush();
}

// A child that saves v and exits; it says when it starts writing, so that fork and start-up are
// not part of the time a kill is aimed at.
struct Saver {
    pid_t pid = -1;
    int ready = -1;  // read end: one byte when the child starts writing
};

Saver startSave(const std::string& path, const Values& v) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const char byte = 1;
        if (::write(fds[1], &byte, 1) != 1) {
            ::_exit(2);
        }
        try {
            save(path, v);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    return {child, fds[0]};
}

// Blocks until the child has started writing (or died).
void awaitStart(const Saver& saver) {
    char byte;
    while (::read(saver.ready, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(saver.ready);
}

bool savedOrKilled(int status) {
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
           (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// How long a whole save usually takes here, from its first write to the child's end, and a
// quarter more: kills are spread over that, so they land in each of the writes and a few after
// the last, however fast or slow the disk and the build are.
long killWindowNs(const std::string& path) {
    std::array<long, 5> took{};
    for (std::size_t i = 0; i < took.size(); ++i) {
        const Saver saver = startSave(path, Saves[i % 2]);
        awaitStart(saver);
        const auto start = std::chrono::steady_clock::now();
        int status = 0;
        ::waitpid(saver.pid, &status, 0);
        took[i] =
            static_cast<long>(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(took.begin(), took.end());
    return took[took.size() / 2] * 5 / 4;
}

struct KillRun {
    std::string problem;  // empty when every kill left a whole file
    int mostStrays = 0;   // temporary files seen at once beside the real file
};

// Kills `times` saves of the file at path (which may be a link to real) and checks the file after
// each: all three values from before the save, or all three new.
KillRun killSaves(const std::string& path, const fs::path& real, int times) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delayNs(0, killWindowNs(path));

    KillRun run;
    const auto problem = [&](int kill, const std::string& what) {
        run.problem = "kill " + std::to_string(kill) + " (seed " + std::to_string(seed) + "): " + what;
        return run;
    };

    Values before = Saves[0];
    std::ofstream(real, std::ios::binary | std::ios::trunc) << fileWith(before);
    for (int kill = 0; kill < times; ++kill) {
        // The other set than the one Top holds, so every save changes something.
        const Values& next = before[0] == Saves[0][0] ? Saves[1] : Saves[0];
        const Saver saver = startSave(path, next);
        if (saver.pid < 0) {
            return problem(kill, "fork failed");
        }
        awaitStart(saver);
        const long ns = delayNs(random);
        const timespec delay{ns / 1'000'000'000, ns % 1'000'000'000};
        ::nanosleep(&delay, nullptr);
        ::kill(saver.pid, SIGKILL);
        int status = 0;
        ::waitpid(saver.pid, &status, 0);
        if (!savedOrKilled(status)) {
            return problem(kill, "the save failed, status " + std::to_string(status));
        }

        if (!fs::is_regular_file(fs::symlink_status(real))) {
            return problem(kill, "the settings file is gone or no longer a plain file");
        }
        PosixSettingsFile file(path);
        Values after;
        for (std::size_t i = 0; i < 3; ++i) {
            after[i] = file.read(Settings[i].section, Settings[i].key, Missing);
        }
        if (after != before && after != next) {
            return problem(kill, "Top, Left and Snap read \"" + after[0] + "\", \"" + after[1] + "\", \"" +
                                     after[2] + "\": neither all from before the save nor all new");
        }
        if (readBytes(real) != fileWith(after)) {
            return problem(kill, "the file's bytes are not those of a whole save");
        }
        const std::size_t strays = namesIn(real.parent_path()).size() - 1;
        run.mostStrays = std::max(run.mostStrays, static_cast<int>(strays));
        before = after;
    }
    return run;
}

TEST(KillSafety, AKilledSaveLeavesTheFileWhollyOldOrWhollyNew) {
    TempFolder folder = killFolder();
    const std::string path = folder.file("volume-strip.ini");
    EXPECT_EQ(killSaves(path, path, 1000 / Scale).problem, "");
}

// A killed writer may leave its temporary file; the next save must not let them pile up.
TEST(KillSafety, KilledSavesLeaveNoTemporaryFilesBehind) {
    TempFolder folder = killFolder();
    const std::string path = folder.file("volume-strip.ini");
    const KillRun run = killSaves(path, path, 200 / Scale);
    ASSERT_EQ(run.problem, "");
    EXPECT_LE(run.mostStrays, 1) << "temporary files of killed saves piled up";
    save(path, Saves[0]);
    EXPECT_EQ(namesIn(folder.file("")), std::set<std::string>{"volume-strip.ini"});
}

// Saves that die half-way through a link never replace the link with a file.
TEST(KillSafety, AKilledSaveThroughALinkKeepsTheLink) {
    TempFolder folder = killFolder();
    const std::string path = folder.file("volume-strip.ini");
    fs::create_directory(folder.file("real"));
    fs::create_symlink("real/settings.ini", path);
    const KillRun run = killSaves(path, folder.file("real/settings.ini"), 200 / Scale);
    EXPECT_EQ(run.problem, "");
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), "real/settings.ini");
}

}  // namespace
