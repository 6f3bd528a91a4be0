#include "adapters/posix/posix_settings_storage.h"

#include "adapters/posix/executable_path.h"
#include "ports/errors.h"
#include "support/ini/cp1251.h"

#include <gtest/gtest.h>

#include "tests/temp_folder.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string Fallback = "(fallback)";

// Open to everyone for reading, so a child that gave up root can still reach the files in it.
class OpenFolder : public TempFolder {
public:
    OpenFolder() { fs::permissions(path(), fs::perms(0755)); }
};

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Runs body in a forked child and returns the text it reports.
std::string runInChild(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("unexpected exception: ") + e.what();
        }
        const char* data = report.data();
        std::size_t left = report.size();
        while (left > 0) {
            const ssize_t count = ::write(pipeFds[1], data, left);
            if (count <= 0) {
                ::_exit(2);
            }
            data += count;
            left -= static_cast<std::size_t>(count);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return report;
}

// Root ignores folder permissions: the child runs as nobody instead.
std::string becomeNobody() {
    if (::geteuid() != 0) {
        return {};
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        return "could not drop root";
    }
    return {};
}

std::string writeError(SettingsFile& file, const std::string& section, const std::string& key,
                       const std::string& value) {
    try {
        file.write(section, key, value);
        file.flush();
        return "no error";
    } catch (const PlatformError& e) {
        return e.what();
    }
}

class PosixSettingsStorageTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsFile> open(const std::string& path) { return storage.open(path); }

    OpenFolder folder;
    PosixSettingsStorage storage;
    const std::string path = folder.file("volume-strip.ini");
};

// What the shared cases (tests/settings) have the same on every platform is not repeated here:
// only POSIX's own, owners, modes, links and root.

// ---- Reading ----

// A FIFO in the file's place neither hangs the program nor gives anything.
TEST_F(PosixSettingsStorageTest, AFifoInTheFilesPlaceGivesTheFallback) {
    ASSERT_EQ(::mkfifo(folder.file("a-fifo").c_str(), 0644), 0);
    EXPECT_EQ(open(folder.file("a-fifo"))->read("Main", "Top", Fallback), Fallback);
    EXPECT_EQ(writeError(*open(folder.file("a-fifo")), "Main", "Top", "1"),
              "Unable to write to " + folder.file("a-fifo"));
}

// ---- Writing ----

TEST_F(PosixSettingsStorageTest, KeepsPermissionBitsOfAnExistingFileAndHonoursTheUmask) {
    struct Case {
        int existingMode;  // -1: no file yet
        mode_t umask;
        int expected;
    };
    const Case cases[] = {{0600, 022, 0600}, {0664, 077, 0664}, {-1, 022, 0644}, {-1, 027, 0640}};
    for (const Case& c : cases) {
        fs::remove(path);
        if (c.existingMode >= 0) {
            writeBytes(path, "[Window]\r\nTop=1\r\n");
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        const mode_t saved = ::umask(c.umask);
        EXPECT_EQ(writeError(*open(path), "Window", "Top", "2"), "no error");
        ::umask(saved);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(c.expected))
            << "existing " << c.existingMode << ", umask " << c.umask;
    }
}

TEST_F(PosixSettingsStorageTest, WritesThroughASymbolicLink) {
    fs::create_directory(folder.file("real"));
    const std::string target = folder.file("real/settings.ini");
    fs::create_symlink("real/settings.ini", path);  // relative, and dangling at first

    auto file = open(path);
    EXPECT_EQ(writeError(*file, "Window", "Top", "1"), "no error");
    writeBytes(target, readBytes(target) + "; kept\n");
    EXPECT_EQ(writeError(*file, "Window", "Top", "2"), "no error");

    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), "real/settings.ini");
    EXPECT_EQ(readBytes(target), "[Window]\r\nTop=2\r\n; kept\n");
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"real", "volume-strip.ini"}));
    EXPECT_EQ(namesIn(folder.file("real")), std::set<std::string>{"settings.ini"});
}

// ---- Failures: the old file untouched, nothing left behind ----

// Whether we may write is the system's word, not the mode bits': a file that has write bits, but
// for its owner only, is not ours to replace even where the folder lets anyone make files.
TEST_F(PosixSettingsStorageTest, AnotherUsersFileIsRefusedInAFolderAnyoneMayWrite) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving the file another owner needs root";
    }
    const std::string original = "[Window]\r\nTop=10\r\n";
    writeBytes(path, original);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    fs::permissions(folder.path(), fs::perms(0777));

    const std::string report = runInChild([&] {
        if (std::string error = becomeNobody(); !error.empty()) {
            return error;
        }
        PosixSettingsStorage storage;
        return writeError(*storage.open(path), "Window", "Top", "20");
    });

    EXPECT_EQ(report, "Unable to write to " + path);
    EXPECT_EQ(readBytes(path), original);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"volume-strip.ini"});
}

// A folder that takes no temporary file: a file we may write is rewritten where it is (the same
// file, cut to its new length, nothing else made); one we may not write is left alone.
TEST_F(PosixSettingsStorageTest, FolderWithoutWritePermission) {
    struct Case {
        const char* what;
        mode_t fileMode;
        bool saved;
    };
    const Case cases[] = {{"writable file", 0666, true}, {"read-only file", 0444, false}};
    const std::string sub = folder.file("locked");
    const std::string real = sub + "/volume-strip.ini";
    const std::string given = sub + "/./volume-strip.ini";
    const std::string original = utf8ToCp1251("[Розміщення]\nTop=12345\n; кінець\n");
    for (const Case& c : cases) {
        fs::create_directory(sub);
        writeBytes(real, original);
        ASSERT_EQ(::chmod(real.c_str(), c.fileMode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(real.c_str(), &before), 0);
        fs::permissions(sub, fs::perms(0555));

        const std::string report = runInChild([&] {
            if (std::string error = becomeNobody(); !error.empty()) {
                return error;
            }
            PosixSettingsStorage storage;
            auto file = storage.open(given);
            if (file->read("Розміщення", "Top", Fallback) != "12345") {
                return std::string("the child cannot read the file");
            }
            return writeError(*file, "Розміщення", "Top", "7");
        });

        fs::permissions(sub, fs::perms(0755));
        struct stat after {};
        ASSERT_EQ(::stat(real.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_mode & 07777, c.fileMode) << c.what;
        if (c.saved) {
            EXPECT_EQ(report, "no error") << c.what;
            EXPECT_EQ(readBytes(real), utf8ToCp1251("[Розміщення]\nTop=7\r\n; кінець\n")) << c.what;
        } else {
            EXPECT_EQ(report, "Unable to write to " + given) << c.what;
            EXPECT_EQ(readBytes(real), original) << c.what;
        }
        EXPECT_EQ(namesIn(sub), std::set<std::string>{"volume-strip.ini"}) << c.what;
        fs::remove_all(sub);
    }
}

// ---- Where the settings may be kept ----

// What access() says of a path is how a write there then fares, for a user who is not root: a
// writable place takes the write, a read-only or closed one refuses it. Asking leaves the folder
// and the file as they were.
TEST_F(PosixSettingsStorageTest, AccessIsHowAWriteThereFaresAndChangesNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "other users' files and folders need root";
    }
    constexpr uid_t Nobody = 65534;
    constexpr uid_t Root = 0;
    struct Case {
        const char* what;
        uid_t folderOwner;
        mode_t folderMode;
        int fileMode;  // -1: no file; 0: a folder in its place
        uid_t fileOwner;
        FileAccess access;
    };
    const Case cases[] = {
        {"no file, the user's folder", Nobody, 0755, -1, Nobody, FileAccess::Writable},
        {"no file, a folder anyone may write", Root, 0777, -1, Root, FileAccess::Writable},
        {"no file, root's folder", Root, 0755, -1, Root, FileAccess::Closed},
        {"the user's file", Nobody, 0755, 0644, Nobody, FileAccess::Writable},
        {"a file anyone may write, in root's folder", Root, 0755, 0666, Root, FileAccess::Writable},
        {"root's file, in a folder anyone may write", Root, 0777, 0644, Root, FileAccess::Closed},
        {"root's file, in root's folder", Root, 0755, 0644, Root, FileAccess::Closed},
        {"the user's read-only file", Nobody, 0755, 0444, Nobody, FileAccess::ReadOnly},
        {"the user's read-only file, in root's folder", Root, 0755, 0400, Nobody, FileAccess::ReadOnly},
        {"root's read-only file", Root, 0777, 0444, Root, FileAccess::Closed},
        {"a folder in its place", Nobody, 0755, 0, Nobody, FileAccess::Closed},
    };
    const std::string original = "[Window]\r\nTop=10\r\n";
    for (const Case& c : cases) {
        const std::string sub = folder.file("place");
        const std::string file = sub + "/volume-strip.ini";
        fs::create_directory(sub);
        if (c.fileMode > 0) {
            writeBytes(file, original);
            ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.fileMode)), 0);
        } else if (c.fileMode == 0) {
            fs::create_directory(file);
        }
        if (c.fileMode >= 0) {
            ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
        }
        ASSERT_EQ(::chown(sub.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(sub.c_str(), c.folderMode), 0);
        const std::set<std::string> namesBefore = namesIn(sub);

        const std::string report = runInChild([&] {
            if (std::string error = becomeNobody(); !error.empty()) {
                return error;
            }
            PosixSettingsStorage storage;
            const FileAccess access = storage.access(file);
            std::string answer = access == FileAccess::Writable   ? "writable"
                                 : access == FileAccess::ReadOnly ? "read-only"
                                                                  : "closed";
            answer += namesIn(sub) == namesBefore ? "" : ", changed the folder";
            if (c.fileMode > 0 && readBytes(file) != original) {
                answer += ", changed the file";
            }
            const std::string error = writeError(*storage.open(file), "Window", "Top", "20");
            return answer + (error == "no error" ? ", then written" : ", then refused");
        });

        const std::string expected = c.access == FileAccess::Writable   ? "writable, then written"
                                     : c.access == FileAccess::ReadOnly ? "read-only, then refused"
                                                                        : "closed, then refused";
        EXPECT_EQ(report, expected) << c.what;
        fs::remove_all(sub);
    }
}

TEST_F(PosixSettingsStorageTest, AccessFollowsLinksAsTheWriterDoes) {
    fs::create_directory(folder.file("real"));
    fs::create_symlink("real/settings.ini", path);  // dangling: the write creates the target
    EXPECT_EQ(storage.access(path), FileAccess::Writable);
    writeBytes(folder.file("real/settings.ini"), "");
    ASSERT_EQ(::chmod(folder.file("real/settings.ini").c_str(), 0444), 0);
    EXPECT_EQ(storage.access(path), FileAccess::ReadOnly) << "the target's own permissions count";
    fs::remove(path);
    fs::create_symlink("missing-folder/settings.ini", path);
    EXPECT_EQ(storage.access(path), FileAccess::Closed);
    fs::remove(path);
    fs::create_symlink("volume-strip.ini", path);  // a loop
    EXPECT_EQ(storage.access(path), FileAccess::Closed);
    EXPECT_EQ(namesIn(folder.file("real")), std::set<std::string>{"settings.ini"});
}

// Run in a child each, so the environment of the tests is left alone. A relative
// XDG_CONFIG_HOME is no folder, as the XDG base directory rules say; with no HOME the password
// database names the home folder.
TEST(PosixUserConfigFolder, XdgConfigHomeThenTheHomeFolder) {
    const struct {
        const char* xdgConfigHome;  // nullptr: unset
        const char* home;           // nullptr: unset
        const char* folder;
    } cases[] = {
        {"/srv/olia/config", "/home/olia", "/srv/olia/config"},
        {nullptr, "/home/olia", "/home/olia/.config"},
        {"", "/home/olia/", "/home/olia/.config"},
        {"config", "/home/olia", "/home/olia/.config"},
        {nullptr, "/", "/.config"},
    };
    for (const auto& c : cases) {
        const std::string folder = runInChild([&] {
            c.xdgConfigHome ? ::setenv("XDG_CONFIG_HOME", c.xdgConfigHome, 1) : ::unsetenv("XDG_CONFIG_HOME");
            c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
            return PosixSettingsStorage().userConfigFolder();
        });
        EXPECT_EQ(folder, c.folder) << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)") << ", "
                                    << (c.home ? c.home : "(unset)");
    }
    if (::geteuid() == 0) {
        for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
            const std::string folder = runInChild([&] {
                ::unsetenv("XDG_CONFIG_HOME");
                home ? ::setenv("HOME", home, 1) : ::unsetenv("HOME");
                if (std::string error = becomeNobody(); !error.empty()) {
                    return error;
                }
                return PosixSettingsStorage().userConfigFolder();
            });
            EXPECT_EQ(folder, "/nonexistent/.config") << "nobody's entry, HOME=" << (home ? home : "(unset)");
        }
    }
}

// As mkdir -p does, but every folder it makes is private (0700, as XDG asks), whatever the umask
// lets through; folders that are there keep their modes; a file in the way makes it give up
// quietly, for the write that follows to report.
TEST_F(PosixSettingsStorageTest, MakeFolderMakesTheMissingOnesPrivate) {
    const std::string config = folder.file("home/.config");
    const std::string own = config + "/volume-strip";
    fs::create_directory(folder.file("home"));
    ASSERT_EQ(::chmod(folder.file("home").c_str(), 0751), 0);

    const mode_t saved = ::umask(002);
    storage.makeFolder(own);
    storage.makeFolder(own);  // there already
    ::umask(saved);

    for (const auto& [made, mode] : {std::pair{folder.file("home"), 0751}, {config, 0700}, {own, 0700}}) {
        struct stat status {};
        ASSERT_EQ(::stat(made.c_str(), &status), 0) << made;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << made;
        EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(mode)) << made;
    }
    EXPECT_EQ(namesIn(own), std::set<std::string>{});
    EXPECT_EQ(writeError(*open(own + "/volume-strip.ini"), "Window", "Top", "1"), "no error");
    EXPECT_EQ(readBytes(own + "/volume-strip.ini"), "[Window]\r\nTop=1\r\n");

    writeBytes(folder.file("a-file"), "");
    storage.makeFolder(folder.file("a-file/volume-strip"));
    EXPECT_TRUE(fs::is_regular_file(folder.file("a-file")));
    EXPECT_EQ(writeError(*open(folder.file("a-file/volume-strip/volume-strip.ini")), "Window", "Top", "1"),
              "Unable to write to " + folder.file("a-file/volume-strip/volume-strip.ini"));
}

// ---- The executable ----

TEST(PosixSettingsStorage, ExecutablePathIsThisProgram) {
    PosixSettingsStorage storage;
    const fs::path reported = storage.executablePath();
    EXPECT_TRUE(reported.is_absolute());
    EXPECT_EQ(reported, fs::canonical(POSIX_TEST_EXECUTABLE));
}

// The kernel marks the target of /proc/self/exe " (deleted)" once the file is gone, as when the
// program is replaced while it runs; a file that really has that name keeps it.
TEST(PosixSettingsStorage, TheDeletedMarkComesOffOnlyWhenNoFileHasThatName) {
    TempFolder folder;
    writeBytes(folder.file("named (deleted)"), "");
    const struct {
        std::string target;
        std::string path;
    } cases[] = {
        {folder.file("gone (deleted)"), folder.file("gone")},
        {folder.file("named (deleted)"), folder.file("named (deleted)")},
        {folder.file("gone (deleted) (deleted)"), folder.file("gone (deleted)")},
        {folder.file("no-folder/gone (deleted)"), folder.file("no-folder/gone")},
        {folder.file("plain"), folder.file("plain")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withoutDeletedMark(c.target), c.path) << c.target;
    }
}

}  // namespace
