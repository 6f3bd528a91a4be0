/*
 * Drives two outside programs for the tests: a command tool that runs once per call and is waited
 * for, and the strip, which runs on until it ends or its destructor terminates it. Endpoint's
 * constructor puts its name into this process's environment, which children inherit at their
 * start, so an Endpoint has to exist before the StripProgram that should find it. Its commands all
 * go through control(), which captures the child's output in a temporary file. StripProgram keeps
 * the process handle and id, and looks its windows up by id afresh at each call.
 */
#include "tests/windows/e2e/strip_program.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "adapters/win32/wide_text.h"
#include "tests/windows/e2e/desktop.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Where CMake built it, on the Unix side.
fs::path endpointControl() {
    return windowsPath(ENDPOINT_CONTROL);
}

}  // namespace

// A variable that is set but empty counts as unset, so the built program is run.
fs::path programUnderTest() {
    const char* other = std::getenv("VOLUME_STRIP_PROGRAM");
    return windowsPath(other && *other ? other : STRIP_PROGRAM);
}

// ---- Endpoint ------------------------------------------------------------------------------

Endpoint::Endpoint(std::string name) : name_(std::move(name)) {
    // The variable belongs to the whole process: a later Endpoint replaces it for children started
    // from then on, while those already running keep the value they began with.
    SetEnvironmentVariableW(L"VOLUME_STRIP_TEST_ENDPOINT", toWide(name_).c_str());
}

std::optional<std::string> Endpoint::control(const std::string& arguments) {
    // The process id keeps test processes that run side by side apart. Calls within one process
    // share the file name, so they must not overlap.
    const fs::path output = fs::temp_directory_path() /
                            (L"volume-strip-endpoint-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // CREATE_ALWAYS empties a file left by an earlier call, so old output is not taken for new.
    // The handle has to be inheritable for the child to write through it.
    const HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    // With no application name given, CreateProcessW takes the program from the first token, hence
    // the quotes around a path that may hold spaces. It may also write into the buffer, so the
    // string is not const.
    std::wstring commandLine = L"\"" + endpointControl().wstring() + L"\" " + toWide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    // What went wrong, for the test's output: the call's own words are in the file.
    std::string failure;
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        // Starts as a failure, so that the message shows a status other than 0 if the exit code
        // cannot be read.
        DWORD status = 1;
        if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
            failure = "did not end within 30 s";
        } else if (!GetExitCodeProcess(process.hProcess, &status) || status != 0) {
            failure = "ended with " + std::to_string(status);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        failure = "could not start: error " + std::to_string(GetLastError());
    }
    // The file was opened without delete sharing, so Windows would refuse the removal below while
    // this handle is open.
    CloseHandle(out);
    std::ifstream in(output, std::ios::binary);
    const std::string printed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::error_code ignored;
    fs::remove(output, ignored);
    if (!failure.empty()) {
        std::fprintf(stderr, "endpoint-control %s: %s; it printed \"%s\"\n", arguments.c_str(), failure.c_str(),
                     printed.c_str());
        return std::nullopt;
    }
    return printed;
}

bool Endpoint::run(const std::string& commands) {
    return control(commands).has_value();
}

// Both numbers must parse: "0.500000 0" gives 0.5 and false, while "none" matches no number and
// gives nothing, as a failed command does.
std::optional<std::pair<double, bool>> Endpoint::get(int device) {
    const auto printed = control(device < 0 ? "get" : "get " + std::to_string(device));
    double level = 0;
    int muted = 0;
    if (!printed || std::sscanf(printed->c_str(), "%lf %d", &level, &muted) != 2) {
        return std::nullopt;
    }
    return std::pair{level, muted != 0};
}

// ---- StripProgram --------------------------------------------------------------------------

StripProgram::StripProgram(const fs::path& folder, int show, const fs::path& output) : folder_(folder) {
    const fs::path copy = folder / L"volume-strip.exe";
    // A copy already in the folder is kept, so a second start there runs the same file. After a
    // failure here or below, process_ stays null: running() is then false and wait() gives
    // nothing.
    if (!fs::exists(copy) && !CopyFileW(programUnderTest().c_str(), copy.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy " << programUnderTest().string();
        return;
    }
    std::wstring commandLine = L"\"" + copy.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    HANDLE out = INVALID_HANDLE_VALUE;
    if (!output.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
    }
    PROCESS_INFORMATION process{};
    // Handles are inherited only when there is an output file to pass on. The current directory is
    // the program's own folder.
    const BOOL started = CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, out != INVALID_HANDLE_VALUE,
                                        0, nullptr, folder.c_str(), &startup, &process);
    if (out != INVALID_HANDLE_VALUE) {
        CloseHandle(out);
    }
    if (!started) {
        ADD_FAILURE() << "cannot start the program: " << GetLastError();
        return;
    }
    CloseHandle(process.hThread);
    // Holding this handle keeps the exit code readable after the program has ended, and its id
    // from being given to another process.
    process_ = process.hProcess;
    pid_ = process.dwProcessId;
}

StripProgram::~StripProgram() {
    if (process_) {
        if (running()) {
            TerminateProcess(process_, 1);
            // TerminateProcess returns before the process is gone. Waiting lets the caller delete
            // the folder afterwards, which Windows refuses while the .exe in it runs.
            WaitForSingleObject(process_, 10000);
        }
        CloseHandle(process_);
    }
}

HWND StripProgram::strip() const {
    const auto found = windowsOf(pid_, L"VolumeStrip", false);
    return found.empty() ? nullptr : found.front();
}

HWND StripProgram::waitForStrip() {
    HWND found = nullptr;
    if (!eventually([&] {
            const auto visible = windowsOf(pid_, L"VolumeStrip");
            found = visible.empty() ? nullptr : visible.front();
            return found != nullptr;
        })) {
        ADD_FAILURE() << "the strip never came";
    }
    return found;
}

HWND StripProgram::bar() const {
    const HWND s = strip();
    return s ? FindWindowExW(s, nullptr, PROGRESS_CLASSW, nullptr) : nullptr;
}

// Returns -1 without a bar, which keeps that apart from a bar at 0. PBM_GETPOS carries no
// pointers, so it works across processes.
int StripProgram::barPosition() const {
    const HWND b = bar();
    return b ? static_cast<int>(SendMessageW(b, PBM_GETPOS, 0, 0)) : -1;
}

HWND StripProgram::iconWindow() const {
    const auto found = windowsOf(pid_, L"VolumeStripIcon", false);
    return found.empty() ? nullptr : found.front();
}

// Running out of time leaves the program running, so a caller may wait again.
std::optional<DWORD> StripProgram::wait(DWORD milliseconds) {
    DWORD status = 0;
    if (!process_ || WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_, &status)) {
        return std::nullopt;
    }
    return status;
}

bool StripProgram::running() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

}  // namespace e2e
