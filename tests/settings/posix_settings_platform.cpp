// The settings file's tests on POSIX: a folder under the system's temporary folder, read-only as
// no write permission for anyone, a full disk as the file size limit, helpers through posix_spawn.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "adapters/posix/posix_settings_disk.h"
#include "adapters/posix/posix_settings_storage.h"
#include "ports/errors.h"
#include "tests/settings/settings_helper.h"
#include "tests/settings/settings_platform.h"

// Gives the shared tests real files, file modes and processes to work on, and holds the main of
// the test program. The one executable plays two parts: Helper spawns it again with --helper, main
// then hands that run to runHelper instead of GoogleTest, and finish() turns the way it ended into
// a number for the test. The save under a file size limit runs in a fork instead, so the limit
// stays in the child, and its message comes back through a pipe.
extern char** environ;

namespace fs = std::filesystem;

namespace settings_test {

TestFolder::TestFolder() {
    std::string pattern = (fs::temp_directory_path() / "volume-strip-test-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so pattern must be writable and holds
    // the folder's path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TestFolder::~TestFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

char TestFolder::separator() {
    return '/';
}

std::unique_ptr<SettingsStorage> platformStorage() {
    return std::make_unique<PosixSettingsStorage>();
}

std::unique_ptr<settings::SettingsDisk> platformDisk(const std::string& path) {
    return std::make_unique<PosixSettingsDisk>(path);
}

std::string readBytes(const std::string& path) {
    // A file that cannot be opened reads as empty, which checkSnapshot accepts while the writers
    // have not made it yet.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void makeFolder(const std::string& path) {
    fs::create_directory(path);
}

void removeFile(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

namespace {

template <mode_t Mode>
void setMode(const std::string& path) {
    ::chmod(path.c_str(), Mode);
}

template <mode_t Mode>
bool hasMode(const std::string& path) {
    struct stat status {};
    // The mask drops the file type but keeps the special bits: 0100444 becomes 0444, and any extra
    // bit fails the match.
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & 07777) == Mode;
}

}  // namespace

std::vector<ReadOnlyMark> readOnlyMarks() {
    return {{"0444", setMode<0444>, hasMode<0444>},
            {"0400", setMode<0400>, hasMode<0400>},
            {"0555", setMode<0555>, hasMode<0555>}};
}

// In a child whose file size limit (4096 bytes) stops the new file half-way, as a full disk would.
std::string saveFailingHalfWay(const std::string& path, const std::string& section, const std::string& key,
                               const std::string& value) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string report;
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child, so the storage can report it.
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            report = "setrlimit failed";
        } else {
            try {
                PosixSettingsStorage storage;
                auto file = storage.open(path);
                file->write(section, key, value);
                file->flush();
                report = "no error";
            } catch (const PlatformError& e) {
                report = e.what();
            }
        }
        const bool sent =
            ::write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 2);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    ssize_t count;
    // Reaches end of file only because the parent has closed its own write end. Reading before
    // waitpid keeps a child from blocking on a full pipe.
    while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return report;
}

int savesPerWriter() {
    return 200;
}

// Once ended is true the child has been reaped and status is final; its pid may be reused, so it
// must not be signalled or waited for again.
struct Helper::Process {
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
};

Helper::Helper(const std::vector<std::string>& arguments) : process_(std::make_unique<Process>()) {
    std::vector<std::string> words{"/proc/self/exe", "--helper"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until the spawn.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    if (::posix_spawn(&process_->pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
        process_->pid = -1;
    }
}

Helper::~Helper() {
    if (started() && !process_->ended) {
        ::kill(process_->pid, SIGKILL);
        finish();
    }
}

bool Helper::started() const {
    return process_->pid > 0;
}

// Polls without blocking: WNOHANG makes waitpid return 0 while the child runs, and the call that
// reaps it records the status for finish().
bool Helper::ended() {
    if (!process_->ended && started() &&
        ::waitpid(process_->pid, &process_->status, WNOHANG) == process_->pid) {
        process_->ended = true;
    }
    return process_->ended;
}

// Gives the exit code, Killed after SIGKILL, or 128 plus any other signal (SIGSEGV, 11, gives
// 139). A helper that never started or outlasts the deadline gives -1.
int Helper::finish() {
    if (!started()) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!ended()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(process_->pid, SIGKILL);
            ::waitpid(process_->pid, &process_->status, 0);
            process_->ended = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int status = process_->status;
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status) == SIGKILL ? Killed : 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SIGKILL runs no destructors or handlers, so an unfinished save leaves its temporary file behind
// for the next save to sweep away.
void killThisProcess() {
    ::raise(SIGKILL);
    ::_exit(Killed);
}

}  // namespace settings_test

int main(int argc, char** argv) {
    // Checked before GoogleTest starts, so a helper runs no tests; skipping two words makes "save"
    // or "keys" arguments[0].
    if (argc > 1 && std::string_view(argv[1]) == "--helper") {
        return runHelper(std::vector<std::string>(argv + 2, argv + argc));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
