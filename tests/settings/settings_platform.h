#pragma once

// What the settings file's tests (settings_file_test.cpp) need of the platform they run on, given
// by one source per platform: real folders and files, the marks that make a file read-only, a
// write that fails half-way, and this test program run again as a second process. Paths are UTF-8,
// as the program is handed them.

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ports/settings_storage.h"
#include "support/settings/settings_disk.h"

namespace settings_test {

// A real folder of the test's own under the system's temporary folder, removed with everything in
// it afterwards. On Windows its name goes beyond the ANSI code page, so that every path goes
// through the W functions.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return path_; }
    // name inside it, with the platform's separator.
    std::string file(std::string_view name) const { return path_ + separator() + std::string(name); }
    static char separator();

private:
    std::string path_;
};

// The platform's settings storage, and its file operations on one path.
std::unique_ptr<SettingsStorage> platformStorage();
std::unique_ptr<settings::SettingsDisk> platformDisk(const std::string& path);

// Whole files, shared with every writer as another instance of the program shares them.
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, std::string_view bytes);
void makeFolder(const std::string& path);
// A file, whatever marks it has.
void removeFile(const std::string& path);
std::set<std::string> namesIn(const std::string& folder);

// One way a user marks a file read-only here.
struct ReadOnlyMark {
    const char* what;
    void (*set)(const std::string& path);
    // Whether the file still has it, as it was set.
    bool (*holds)(const std::string& path);
};
std::vector<ReadOnlyMark> readOnlyMarks();

// A save of value to section/key that fails half-way through writing the new file, as on a full
// disk; what it reports.
std::string saveFailingHalfWay(const std::string& path, const std::string& section, const std::string& key,
                               const std::string& value);

// How many saves each of two programs saving at once makes: enough for their saves to cross many
// times, as few as the platform's process and file speed allow.
int savesPerWriter();

// This test program run again, as another program: runHelper (settings_helper.h) does what the
// arguments say.
class Helper {
public:
    explicit Helper(const std::vector<std::string>& arguments);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    bool started() const;
    // Whether it has ended, without waiting.
    bool ended();
    // Its exit code once it has ended (Killed when it was killed); -1 when it did not end within
    // two minutes, and it is killed then.
    int finish();

private:
    struct Process;
    std::unique_ptr<Process> process_;
};

// The exit code of a helper that was killed.
inline constexpr int Killed = 137;

// Ends this process at once, as a crash or a kill does: nothing more of it runs, no destructor, no
// buffer flushed.
[[noreturn]] void killThisProcess();

}  // namespace settings_test
