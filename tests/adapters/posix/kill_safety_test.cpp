// A save killed at any moment: the program's three writes (Top, Left, Snap) run in a child that
// gets SIGKILL after a random 0..2 ms, over and over, and after every kill the file must still
// be whole.

#include "platform/posix/profile_file_posix.h"
#include "platform/posix/text_codec.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "volume-strip-kill-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const fs::path& folder)
{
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
std::string fileWith(const Values& v)
{
    return utf8ToCp1251("; положення смужки\r\n[Розміщення]\r\nTop=" + v[0] + "\r\nLeft=" + v[1]
                        + "\r\n\r\n[Інше]\r\nkeep = me\r\n[Стан]\r\nSnap=" + v[2] + "\r\n");
}

void save(const std::string& path, const Values& v)
{
    PosixProfileFile file(path);
    for (int i = 0; i < 3; ++i) {
        file.writeString(Settings[i].section, Settings[i].key, v[static_cast<std::size_t>(i)]);
    }
    file.flush();
}

struct KillRun {
    std::string problem; // empty when every kill left a whole file
    int mostStrays = 0;  // temporary files seen at once beside the real file
};

// Kills `times` saves of the file at path (which may be a link to real) and checks the file after
// each. A key may hold its value from before the save or the new one, and since the writes
// happen in order, a later key can only be new when every earlier one that changes is.
KillRun killSaves(const std::string& path, const fs::path& real, int times)
{
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delayNs(0, 2'000'000);

    KillRun run;
    const auto problem = [&](int kill, const std::string& what) {
        run.problem = "kill " + std::to_string(kill) + " (seed " + std::to_string(seed) + "): " + what;
        return run;
    };

    Values before = Saves[0];
    std::ofstream(real, std::ios::binary) << fileWith(before);

    for (int kill = 0; kill < times; ++kill) {
        const Values& next = Saves[(kill + 1) % 2];
        const pid_t child = ::fork();
        if (child < 0) {
            return problem(kill, "fork failed");
        }
        if (child == 0) {
            try {
                save(path, next);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        const timespec delay{0, delayNs(random)};
        ::nanosleep(&delay, nullptr);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            return problem(kill, "the save failed, status " + std::to_string(status));
        }

        if (!fs::is_regular_file(fs::symlink_status(real))) {
            return problem(kill, "the settings file is gone or no longer a plain file");
        }
        PosixProfileFile file(path);
        Values after;
        bool changing = true;
        for (std::size_t i = 0; i < 3; ++i) {
            after[i] = file.readString(Settings[i].section, Settings[i].key, Missing);
            const bool isNew = after[i] == next[i];
            if (!isNew && after[i] != before[i]) {
                return problem(kill, std::string(Settings[i].key) + " reads \"" + after[i]
                                         + "\", neither \"" + before[i] + "\" nor \"" + next[i] + "\"");
            }
            if (before[i] != next[i]) {
                if (isNew && !changing) {
                    return problem(kill, std::string(Settings[i].key) + " was saved before an earlier key");
                }
                changing = changing && isNew;
            }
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

TEST(KillSafety, AKilledSaveLeavesEveryKeyOldOrNew)
{
    TempFolder folder;
    const std::string path = folder.file("volume-strip.ini");
    EXPECT_EQ(killSaves(path, path, 1000).problem, "");
}

// A killed writer may leave its temporary file; the next save must not let them pile up.
TEST(KillSafety, KilledSavesLeaveNoTemporaryFilesBehind)
{
    TempFolder folder;
    const std::string path = folder.file("volume-strip.ini");
    const KillRun run = killSaves(path, path, 200);
    ASSERT_EQ(run.problem, "");
    EXPECT_LE(run.mostStrays, 1) << "temporary files of killed saves piled up";
    save(path, Saves[0]);
    EXPECT_EQ(namesIn(folder.file("")), std::set<std::string>{"volume-strip.ini"});
}

// Saves that die half-way through a link never replace the link with a file.
TEST(KillSafety, AKilledSaveThroughALinkKeepsTheLink)
{
    TempFolder folder;
    const std::string path = folder.file("volume-strip.ini");
    fs::create_directory(folder.file("real"));
    fs::create_symlink("real/settings.ini", path);
    const KillRun run = killSaves(path, folder.file("real/settings.ini"), 200);
    EXPECT_EQ(run.problem, "");
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), "real/settings.ini");
}

} // namespace
