// The settings file's tests on Windows, under Wine: a folder whose name goes beyond the ANSI code
// page, read-only as the attribute, a full disk as a write stopped half-way, helpers through
// CreateProcessW.

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <stdexcept>

#include "adapters/win32/wide_text.h"
#include "adapters/win32/win32_settings_disk.h"
#include "adapters/win32/win32_settings_storage.h"
#include "ports/errors.h"
#include "support/settings/disk_settings_file.h"
#include "tests/settings/faulty_disk.h"
#include "tests/settings/settings_helper.h"
#include "tests/settings/settings_platform.h"
#include "tests/windows/windows_temp_folder.h"

namespace fs = std::filesystem;

namespace settings_test {

namespace {

// The path is built from wide text because a narrow string handed to fs::path on Windows would be
// read in the ANSI code page.
fs::path pathOf(const std::string& utf8) {
    return fs::path(toWide(utf8));
}

// With all three flags an open handle here keeps no other process from reading, writing, renaming
// or deleting the file.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// CreateDirectoryW fails on a name that exists, so success means the folder is this object's own.
// The process id separates programs running at once, the counter separates folders within one of
// them; after 100 failed attempts the constructor throws.
TestFolder::TestFolder() {
    static unsigned counter = 0;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path candidate =
            base / (L"налаштування-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64() % 100000));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = toUtf8(candidate.wstring());
        }
    }
    if (path_.empty()) {
        throw std::runtime_error("no temporary folder");
    }
}

TestFolder::~TestFolder() {
    // Read-only files will not go otherwise.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(pathOf(path_), ignored)) {
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // A folder that cannot be removed is left behind without failing the test.
    fs::remove_all(pathOf(path_), ignored);
}

char TestFolder::separator() {
    return '\\';
}

std::unique_ptr<SettingsStorage> platformStorage() {
    return std::make_unique<Win32SettingsStorage>();
}

std::unique_ptr<settings::SettingsDisk> platformDisk(const std::string& path) {
    return std::make_unique<Win32SettingsDisk>(path);
}

// As another instance of the program reads it: shared with every writer.
std::string readBytes(const std::string& path) {
    return readShared(pathOf(path));
}

void writeBytes(const std::string& path, std::string_view bytes) {
    // CREATE_ALWAYS empties a file that exists, so shorter bytes leave no old tail.
    const HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_WRITE, ShareAll, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot write " << path;
        return;
    }
    DWORD written = 0;
    // A short write counts as a failure too, so a test never goes on unnoticed with half a file.
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        ADD_FAILURE() << "cannot write " << path;
    }
    CloseHandle(file);
}

void makeFolder(const std::string& path) {
    CreateDirectoryW(toWide(path).c_str(), nullptr);
}

void removeFile(const std::string& path) {
    // DeleteFileW refuses a read-only file, so the attributes go first. For a missing file both
    // calls fail and nothing is reported.
    SetFileAttributesW(toWide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(toWide(path).c_str());
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(pathOf(folder))) {
        names.insert(toUtf8(entry.path().filename().wstring()));
    }
    return names;
}

namespace {

template <DWORD Attributes>
void setAttributes(const std::string& path) {
    SetFileAttributesW(toWide(path).c_str(), Attributes);
}

template <DWORD Attributes>
bool hasAttributes(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    // The failure value has every bit set and would pass the mask test, so a missing file is ruled
    // out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & Attributes) == Attributes;
}

}  // namespace

std::vector<ReadOnlyMark> readOnlyMarks() {
    // The second mark needs both bits: a file left with read-only alone (0x01) fails it, since
    // 0x01 & 0x21 is not 0x21. Bits beyond the mark's own are not looked at.
    return {{"read-only", setAttributes<FILE_ATTRIBUTE_READONLY>, hasAttributes<FILE_ATTRIBUTE_READONLY>},
            {"read-only, archive", setAttributes<FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE>,
             hasAttributes<FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE>}};
}

// A disk that fills up cannot be had under Wine: the writer's own file operations, the new file's
// write stopped half-way and failed.
std::string saveFailingHalfWay(const std::string& path, const std::string& section, const std::string& key,
                               const std::string& value) {
    // The real disk does the work beneath the faulty one, so the test can look at what the failed
    // save left in the folder.
    DiskSettingsFile file(path, std::make_unique<FaultyDisk>(platformDisk(path), Fault::HalfWritten));
    try {
        file.write(section, key, value);
        file.flush();
        return "no error";
    } catch (const PlatformError& e) {
        return e.what();
    }
}

int savesPerWriter() {
    return 60;
}

// A null handle means the process never started; exitCode is filled in by ended() once the process
// is over.
struct Helper::Process {
    HANDLE handle = nullptr;
    DWORD exitCode = 0;
    bool ended = false;
};

Helper::Helper(const std::vector<std::string>& arguments) : process_(std::make_unique<Process>()) {
    wchar_t program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, program, static_cast<DWORD>(std::size(program)));
    std::wstring commandLine = L"\"" + std::wstring(program, length) + L"\" --helper";
    for (const std::string& argument : arguments) {
        // The quotes keep an argument with spaces whole when main splits the line again.
        commandLine += L" \"" + toWide(argument) + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
    // constant.
    if (CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &started)) {
        // Closing the thread's handle does not stop it. The process handle stays open, to wait on
        // and to read the exit code from.
        CloseHandle(started.hThread);
        process_->handle = started.hProcess;
    }
}

Helper::~Helper() {
    // Closing a handle does not end its process, so a helper still running is killed and waited
    // for first.
    if (started() && !process_->ended) {
        TerminateProcess(process_->handle, Killed);
        finish();
    }
    if (started()) {
        CloseHandle(process_->handle);
    }
}

bool Helper::started() const {
    return process_->handle != nullptr;
}

bool Helper::ended() {
    // A wait of zero only asks. The exit code is read once, at the first call that finds the
    // process over.
    if (!process_->ended && started() && WaitForSingleObject(process_->handle, 0) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process_->handle, &process_->exitCode);
        process_->ended = true;
    }
    return process_->ended;
}

int Helper::finish() {
    if (!started()) {
        return -1;
    }
    if (!process_->ended && WaitForSingleObject(process_->handle, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(process_->handle, Killed);
        // TerminateProcess returns before the process is gone; after this wait it can no longer
        // touch the test's files.
        WaitForSingleObject(process_->handle, INFINITE);
        process_->ended = true;
        return -1;
    }
    // Stores the exit code after the wait above, and changes nothing if an earlier call has done
    // so.
    ended();
    return static_cast<int>(process_->exitCode);
}

void killThisProcess() {
    TerminateProcess(GetCurrentProcess(), Killed);
    // Reached only if the call above returns; it also keeps the promise of [[noreturn]].
    ExitProcess(Killed);
}

}  // namespace settings_test

int main() {
    int argc = 0;
    // The wide command line keeps paths beyond the ANSI code page whole.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // Checked before GoogleTest starts, so a helper runs no tests; its own arguments begin at
    // argv[2], after the program and --helper.
    if (argc > 1 && std::wstring_view(argv[1]) == L"--helper") {
        std::vector<std::string> arguments;
        for (int i = 2; i < argc; ++i) {
            arguments.push_back(toUtf8(argv[i]));
        }
        return runHelper(arguments);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
