// The settings file on Windows, on real files under Wine, in what Windows alone has: files that
// other programs hold, attributes, the writers' lock and temporary files under their Windows names,
// writers in two processes each given the file's path spelt its own way, the user's folder and the
// executable's path. What every platform has the same is tested once for all (tests/settings).
#include "adapters/win32/win32_settings_storage.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "adapters/win32/settings_file_lock.h"
#include "adapters/win32/wide_text.h"
#include "ports/errors.h"
#include "support/ini/cp1251.h"
#include "tests/windows/windows_temp_folder.h"
#include "tests/windows/tests_or_helper.h"

namespace fs = std::filesystem;

namespace {

const std::string Fallback = "(fallback)";

std::set<std::wstring> namesIn(const fs::path& folder) {
    std::set<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().wstring());
    }
    return names;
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

std::wstring thisProgram() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return std::wstring(path, length);
}

// A test program (this one, or a copy of it) in another process, told what to do by arguments;
// see runAsHelper at the end.
HANDLE startProgram(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Its exit code, once it has ended; 999 when it did not end in time.
DWORD finish(HANDLE process) {
    DWORD status = 999;
    if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process, &status);
    } else {
        TerminateProcess(process, 999);
    }
    CloseHandle(process);
    return status;
}

class Win32SettingsStorageTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsFile> open(const fs::path& file) {
        return storage.open(WindowsTempFolder::utf8(file));
    }

    // A name beyond the ANSI code page, so that every path goes through the W functions.
    WindowsTempFolder folder{L"налаштування"};
    Win32SettingsStorage storage;
    const fs::path path = folder.file(L"volume-strip.ini");
    const std::string given = WindowsTempFolder::utf8(path);
};

// ---- Reading ----

TEST_F(Win32SettingsStorageTest, AFileAnotherProgramHoldsForItselfGivesTheFallback) {
    writeBytes(folder.file(L"locked.ini"), "[Main]\r\nTop=1\r\n");
    // Another program holds the file and lets nobody else in.
    const HANDLE lock = CreateFileW(folder.file(L"locked.ini").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(folder.file(L"locked.ini"))->read("Main", "Top", Fallback), Fallback);
    CloseHandle(lock);
    EXPECT_EQ(open(folder.file(L"locked.ini"))->read("Main", "Top", Fallback), "1");
}

// ---- Writing ----

// A writer that was killed between making its temporary file and moving it into place left it
// behind, and its lock file; the next write clears them away.
TEST_F(Win32SettingsStorageTest, LeftoversOfAKilledWriterAreRemoved) {
    writeBytes(folder.file(L"volume-strip.ini.~4242-7.tmp"), "[Window]\r\nTop=");
    writeBytes(folder.file(L"volume-strip.ini.~lock"), "");
    writeBytes(folder.file(L"other.ini.~4242-7.tmp"), "not ours");
    EXPECT_EQ(writeError(*open(path), "Window", "Top", "2"), "no error");
    EXPECT_EQ(namesIn(folder.path()),
              (std::set<std::wstring>{L"other.ini.~4242-7.tmp", L"volume-strip.ini"}));
}

// A writer keeps its temporary file open until it is in place: another writer's sweep never takes
// it away from under it, whatever lock each of them holds.
TEST_F(Win32SettingsStorageTest, AnotherWritersTemporaryFileIsNeverSweptAway) {
    const fs::path live = folder.file(L"volume-strip.ini.~4242-8.tmp");
    const HANDLE writing = CreateFileW(live.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writing, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writing, "[Window]\r\n", 10, &written, nullptr));
    EXPECT_EQ(writeError(*open(path), "Window", "Top", "2"), "no error");
    EXPECT_EQ(readBytes(path), "[Window]\r\nTop=2\r\n");
    CloseHandle(writing);
    EXPECT_EQ(readBytes(live), "[Window]\r\n");
    // Once its writer has gone, it is a leftover like any other.
    EXPECT_EQ(writeError(*open(path), "Window", "Top", "3"), "no error");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::wstring>{L"volume-strip.ini"});
}

// A save keeps the attributes the user gave the file (hidden, system, archive, not indexed): the new
// file takes them before it takes the old one's place.
TEST_F(Win32SettingsStorageTest, ASaveKeepsTheFilesAttributes) {
    for (const DWORD attributes :
         {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
          DWORD{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED}}) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(path);
        writeBytes(path, "[Window]\r\nTop=1\r\n");
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
        // As the file system holds them (Wine keeps no "not indexed").
        const DWORD before = GetFileAttributesW(path.c_str());
        EXPECT_EQ(writeError(*open(path), "Window", "Top", "2"), "no error") << attributes;
        EXPECT_EQ(readShared(path), "[Window]\r\nTop=2\r\n") << attributes;
        EXPECT_EQ(GetFileAttributesW(path.c_str()), before) << attributes;
        EXPECT_EQ(namesIn(folder.path()), std::set<std::wstring>{L"volume-strip.ini"}) << attributes;
    }
}

// ---- Failures: the exact message, the old file untouched, nothing left behind ----

// Another program holds the file open and shares it with nobody: the save fails and the file stays.
TEST_F(Win32SettingsStorageTest, AFileAnotherProgramHoldsForItselfIsNotSaved) {
    const std::string original = "[Window]\r\nTop=10\r\n";
    writeBytes(path, original);
    const HANDLE lock =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(writeError(*open(path), "Window", "Top", "20"), "Unable to write to " + given);
    CloseHandle(lock);

    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::wstring>{L"volume-strip.ini"});
}

// ---- Where the settings may be kept ----

// A file another program has open just now, and shares with nobody, is still the user's to write
// once that program lets go: asking says so, and leaves it as it was.
TEST_F(Win32SettingsStorageTest, AFileAnotherProgramHasOpenIsWritable) {
    writeBytes(folder.file(L"busy.ini"), "[Window]\r\nTop=1\r\n");
    const HANDLE busy = CreateFileW(folder.file(L"busy.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    EXPECT_EQ(storage.access(WindowsTempFolder::utf8(folder.file(L"busy.ini"))), FileAccess::Writable);
    CloseHandle(busy);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::wstring>{L"busy.ini"});
    EXPECT_EQ(readBytes(folder.file(L"busy.ini")), "[Window]\r\nTop=1\r\n");
}

TEST_F(Win32SettingsStorageTest, TheUsersFolderIsTheRoamingApplicationDataAndIsMadeWhole) {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    ASSERT_NE(appData, nullptr);
    EXPECT_EQ(storage.userConfigFolder(), toUtf8(appData));

    // Folders missing two deep are made; a folder that is there already is no failure.
    const fs::path deep = folder.file(L"Роумінг") / L"volume-strip";
    for (int time = 0; time < 2; ++time) {
        storage.makeFolder(WindowsTempFolder::utf8(deep));
        EXPECT_TRUE(fs::is_directory(deep)) << time;
    }
    EXPECT_EQ(writeError(*open(deep / L"volume-strip.ini"), "Window", "Top", "2"), "no error");
    EXPECT_EQ(readBytes(deep / L"volume-strip.ini"), "[Window]\r\nTop=2\r\n");
}

// ---- Two processes at once ----

constexpr int WritesPerProcess = 60;

std::string keyName(int i) {
    return "k" + std::to_string(i);
}

std::string valueOf(int writer, int i) {
    return std::to_string(writer) + ":" + std::to_string(i);
}

// Each writer adds its keys in order, so any whole file holds, per writer, exactly the keys
// k0..k(n-1) with their values; a torn file or a lost update breaks that.
std::string checkSnapshot(const fs::path& snapshot, bool finished) {
    Win32SettingsFile file(WindowsTempFolder::utf8(snapshot));
    const std::string bytes = readBytes(snapshot);
    if (!bytes.empty() && bytes.substr(bytes.size() - 2) != "\r\n") {
        return "file ends mid-line";
    }
    for (int writer = 0; writer < 2; ++writer) {
        const std::string section = "Writer" + std::to_string(writer);
        bool gap = false;
        for (int i = 0; i < WritesPerProcess; ++i) {
            const std::string value = file.read(section, keyName(i), Fallback);
            if (value == Fallback) {
                gap = true;
                if (finished) {
                    return section + " lost " + keyName(i);
                }
            } else if (gap || value != valueOf(writer, i)) {
                return section + " holds " + keyName(i) + "=" + value + " out of order";
            }
        }
    }
    return {};
}

// Other spellings of one file's path, as other instances of the program may be handed it: each names
// the same file (the test checks that it does); nullopt where the system has no such spelling.
std::optional<std::wstring> shortSpelling(const fs::path& file) {
    wchar_t spelt[MAX_PATH * 4];
    const DWORD length = GetShortPathNameW(file.c_str(), spelt, static_cast<DWORD>(std::size(spelt)));
    if (length == 0 || length >= std::size(spelt) || std::wstring(spelt, length) == file.wstring()) {
        return std::nullopt;
    }
    return std::wstring(spelt, length);
}

std::optional<std::wstring> upperCaseSpelling(const fs::path& file) {
    std::wstring spelt = file.wstring();
    CharUpperBuffW(spelt.data(), static_cast<DWORD>(spelt.size()));
    return spelt;
}

// Another drive for the same folder, as a mapped drive or a share gives one: under Wine, drive Z:
// is the root of the host's file system, where the prefix's drive C: lies too.
std::optional<std::wstring> otherDriveSpelling(const fs::path& file) {
    using UnixNameFn = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(file.c_str()) : nullptr;
    if (!name) {
        return std::nullopt;
    }
    std::wstring spelt = L"Z:" + toWide(name);
    HeapFree(GetProcessHeap(), 0, name);
    std::replace(spelt.begin(), spelt.end(), L'/', L'\\');
    return spelt;
}

// The volume and file index of a file: the same for every path of one file.
std::optional<std::pair<DWORD, ULONGLONG>> identityOf(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known) {
        return std::nullopt;
    }
    return std::pair{info.dwVolumeSerialNumber, (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

struct Spelling {
    const char* what;
    std::optional<std::wstring> (*of)(const fs::path&);
};
const Spelling Spellings[] = {
    {"the same path", [](const fs::path& p) { return std::optional<std::wstring>(p.wstring()); }},
    {"the short name", shortSpelling},
    {"another drive", otherDriveSpelling},
    {"upper case", upperCaseSpelling},
};

// One writer's path as another's: the same file, however it is spelt. Writers in two processes,
// the second one given the file under each other spelling, leave a whole file at every moment and
// lose none of each other's keys (under the same path, tests/settings has them).
TEST_F(Win32SettingsStorageTest, TwoProcessesWritingAtOnceUnderOtherSpellingsEachLeaveAWholeFile) {
    for (const Spelling& spelling : std::span(Spellings).subspan(1)) {
        SCOPED_TRACE(spelling.what);
        fs::remove(path);
        writeBytes(path, "");
        const std::optional<std::wstring> other = spelling.of(path);
        ASSERT_TRUE(other) << "no such spelling here";
        ASSERT_EQ(identityOf(*other), identityOf(path.wstring())) << toUtf8(*other) << " is another file";
        const std::wstring paths[2] = {path.wstring(), *other};
        std::vector<HANDLE> writers;
        for (int writer = 0; writer < 2; ++writer) {
            writers.push_back(startProgram(
                thisProgram(), L"--write-keys \"" + paths[writer] + L"\" " + std::to_wstring(writer)));
            ASSERT_NE(writers.back(), nullptr);
        }

        // Whatever a reader finds at any moment is a whole file.
        WindowsTempFolder snapshots;
        const fs::path snapshot = snapshots.file(L"snapshot.ini");
        std::string problem;
        while (problem.empty() && WaitForMultipleObjects(2, writers.data(), TRUE, 0) == WAIT_TIMEOUT) {
            writeBytes(snapshot, readShared(path));
            problem = checkSnapshot(snapshot, false);
        }
        EXPECT_EQ(problem, "");
        for (const HANDLE writer : writers) {
            EXPECT_EQ(finish(writer), 0u);
        }
        EXPECT_EQ(checkSnapshot(path, true), "");
        EXPECT_EQ(namesIn(folder.path()), std::set<std::wstring>{L"volume-strip.ini"});
    }
}

// Another writer holds the lock, under any spelling of the path, for longer than a writer waits:
// the write fails with the usual message rather than hanging the program, and changes nothing.
// Once it is let go, writes go through again and leave nothing behind.
TEST_F(Win32SettingsStorageTest, AWriterThatCannotHaveTheLockInTimeFailsAndChangesNothing) {
    const std::string original = "[Window]\r\nTop=10\r\n";
    for (const Spelling& spelling : Spellings) {
        SCOPED_TRACE(spelling.what);
        writeBytes(path, original);
        const std::optional<std::wstring> other = spelling.of(path);
        ASSERT_TRUE(other) << "no such spelling here";
        {
            const auto held = SettingsFileLock::take(*other);
            ASSERT_TRUE(held);
            // In another process, as another instance of the program would write.
            const HANDLE writer = startProgram(thisProgram(), L"--write-once \"" + path.wstring() + L"\"");
            ASSERT_NE(writer, nullptr);
            EXPECT_EQ(finish(writer), 1u) << "not refused with \"Unable to write to\" and the path";
            EXPECT_EQ(readBytes(path), original);
        }
        const HANDLE writer = startProgram(thisProgram(), L"--write-once \"" + path.wstring() + L"\"");
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(finish(writer), 0u);
        EXPECT_EQ(readBytes(path), "[Window]\r\nTop=20\r\n");
        EXPECT_EQ(namesIn(folder.path()), std::set<std::wstring>{L"volume-strip.ini"});
    }
}

// ---- The executable ----

// The program's own path, in UTF-8 however far beyond the ANSI code page its folder's name goes.
TEST(Win32SettingsStorage, ExecutablePathIsThisProgramInUtf8) {
    WindowsTempFolder folder{L"Регулятор звуку €"};
    const fs::path copy = folder.file(L"копія.exe");
    ASSERT_TRUE(CopyFileW(thisProgram().c_str(), copy.c_str(), FALSE));
    const fs::path answer = folder.file(L"answer.txt");
    const HANDLE copied =
        startProgram(copy.wstring(), L"--tell-executable-path \"" + answer.wstring() + L"\"");
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(finish(copied), 0u);
    EXPECT_EQ(readBytes(answer), WindowsTempFolder::utf8(copy));
}

}  // namespace

// What this program does when a test runs it again; see above.
int runAsHelper(int argc, wchar_t** argv) {
    const std::wstring mode = argv[1];
    if (mode == L"--write-keys" && argc == 4) {
        Win32SettingsStorage storage;
        auto file = storage.open(toUtf8(argv[2]));
        const int writer = std::stoi(argv[3]);
        try {
            for (int i = 0; i < WritesPerProcess; ++i) {
                file->write("Writer" + std::to_string(writer), keyName(i), valueOf(writer, i));
                file->flush();
            }
        } catch (...) {
            return 1;
        }
        return 0;
    }
    // 0 when written; 1 when refused with the program's message for the path; 2 otherwise.
    if (mode == L"--write-once" && argc == 3) {
        const std::string path = toUtf8(argv[2]);
        try {
            auto file = Win32SettingsStorage().open(path);
            file->write("Window", "Top", "20");
            file->flush();
            return 0;
        } catch (const PlatformError& e) {
            return std::string(e.what()) == "Unable to write to " + path ? 1 : 2;
        }
    }
    if (mode == L"--tell-executable-path" && argc == 3) {
        writeBytes(argv[2], Win32SettingsStorage().executablePath());
        return 0;
    }
    return 2;
}

int main() {
    return runTestsOrHelper(runAsHelper);
}
