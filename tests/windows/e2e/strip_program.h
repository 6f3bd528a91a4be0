#pragma once

// The real program under Wine, as a user starts it: copied into a folder of its own (its settings
// file lies beside it) and run with a show command; and the stand-in endpoint it finds there,
// through endpoint-control.exe.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace e2e {

// The stand-in endpoint's state of one test, named so that tests never share one. The program and
// endpoint-control.exe both find it through the environment this sets.
class Endpoint {
public:
    explicit Endpoint(std::string name);
    const std::string& name() const { return name_; }
    // endpoint-control.exe's commands, e.g. "reset level 0 0.5"; true when it took them.
    bool run(const std::string& commands);
    // A device's level (0 to 1) and mute, or the default device's (-1); nothing when not active.
    std::optional<std::pair<double, bool>> get(int device = -1);
    // What endpoint-control.exe printed for these commands; nothing when it failed.
    std::optional<std::string> output(const std::string& commands) { return control(commands); }

private:
    std::optional<std::string> control(const std::string& arguments);
    std::string name_;
};

// The program under test: the one this build made, or the one VOLUME_STRIP_PROGRAM names (a Unix
// path), to run the tests against another build.
std::filesystem::path programUnderTest();

class StripProgram {
public:
    // output: where what it writes on its standard output and error goes; nowhere when empty.
    StripProgram(const std::filesystem::path& folder, int show = SW_SHOWNORMAL,
                 const std::filesystem::path& output = {});
    ~StripProgram();
    StripProgram(const StripProgram&) = delete;
    StripProgram& operator=(const StripProgram&) = delete;

    DWORD pid() const { return pid_; }
    std::filesystem::path settingsFile() const { return folder_ / L"volume-strip.ini"; }
    // The strip window once it is visible; nullptr (and a test failure) when it never is.
    HWND waitForStrip();
    HWND strip() const;  // visible or not
    HWND bar() const;
    int barPosition() const;
    // The window of its notification-area icon.
    HWND iconWindow() const;
    // Its exit code once it has ended by itself; nothing when it does not end in time.
    std::optional<DWORD> wait(DWORD milliseconds = 20000);
    bool running() const;

private:
    std::filesystem::path folder_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

}  // namespace e2e
