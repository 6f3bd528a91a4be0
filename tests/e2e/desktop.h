#pragma once

// The real program on a real X server, driven with real X input (XTest) and read back from the
// screen. The test command provides DISPLAY (a private X server with a window manager) and a
// private sound server.

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ports/geometry.h"

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

class Desktop {
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    Display* display() const { return dpy_; }

    // Top-level windows of a process with the given title, as the window manager sees them.
    std::vector<Window> windowsOf(int pid, const std::string& title);
    std::optional<Window> viewableWindowOf(int pid, const std::string& title);
    // A viewable top-level window of a process with a window type, e.g. "_NET_WM_WINDOW_TYPE_TOOLTIP".
    std::optional<Window> viewableWindowOfType(int pid, const std::string& type);
    // The process's open pop-up menu: an unmanaged window that is no icon.
    std::optional<Window> popupMenuOf(int pid);
    // The process's icon, docked in the notification area.
    std::optional<Window> trayIconOf(int pid);
    bool viewable(Window w);
    Rect geometry(Window w);  // on the screen
    std::string title(Window w);
    std::vector<std::string> netWmState(Window w);
    Rect workArea();

    Rgb pixel(Point at);  // what the screen shows there
    void move(Point at);
    void click(Point at, unsigned button = 1);
    void press(Point at, unsigned button = 1);
    void release(Point at, unsigned button = 1);
    void key(const char* keysym);
    void keyDown(const char* keysym);
    void keyUp(const char* keysym);
    // Asks the window manager to move a window, as a program or a pager does.
    void moveWindow(Window w, Point to);
    // Asks the window manager to minimise a window, as its key or a "show desktop" does, and to
    // bring it back, as a taskbar or a pager does.
    void minimise(Window w);
    void activate(Window w);

    // A plain window of one colour under everything else, recording the presses it receives.
    Window backdrop(const Rect& where, Rgb colour);
    int pressesOn(Window w);

private:
    Display* dpy_ = nullptr;
    std::vector<std::pair<Window, int>> presses_;
};

// Polls until the condition holds, for at most `limit`; true when it did.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Where the program's standard error goes: to a file the test reads (errors()), or into a pipe
// whose reading end is closed, as when whoever read it has gone.
enum class StandardError { File, ClosedPipe };

// The program, copied into a folder of its own (its settings file lies beside it), and run.
class StripProcess {
public:
    // user: run as that user id (and group) instead of ours, when we are root.
    explicit StripProcess(std::filesystem::path folder,
                          std::vector<std::pair<std::string, std::string>> environment = {},
                          std::optional<unsigned> user = std::nullopt,
                          StandardError standardError = StandardError::File);
    ~StripProcess();

    int pid() const { return pid_; }
    std::filesystem::path settingsFile() const { return folder_ / "volume-strip.ini"; }
    // Sends a termination request (SIGTERM unless told) and waits; returns its exit status, -1
    // when it did not end.
    int terminate(int signal = 15);
    // Waits for it to end by itself; its exit status as terminate() gives it.
    int wait();
    bool running();
    // What it wrote on standard error.
    std::string errors() const;

private:
    std::filesystem::path folder_;
    int pid_ = -1;
};

// An X server of the test's own (Xvfb, or Xephyr on the current display for a screen that can
// change its size), with openbox on it when asked; DISPLAY names it while this lives.
class OwnDisplay {
public:
    OwnDisplay(std::vector<std::string> server, bool windowManager);
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    bool ready() const { return ready_; }
    // Ends the X server at once, as a crash or a lost connection does.
    void kill();

private:
    std::string previous_;
    int server_ = -1;
    int windowManager_ = -1;
    bool ready_ = false;
};

// Stops the notification area of this display (trayer); with restart, starts a new one, docked at
// the bottom, as a process of its own, and waits for its panel (see startPanel).
void restartTray(bool restart = true);

// The sound server's default sink, through pactl.
int sinkVolume();
void setSinkVolume(int raw);
// Whether it is at the strip's level: PulseAudio's scale counts 65536 to 100%, one more, at most,
// than the strip's own count.
bool soundServerAt(int level);
bool sinkMuted();

std::filesystem::path stripBinary();

inline constexpr const char* StripTitle = "Регулятор звуку";

// The process's strip once it is on screen; 0 (and a test failure) when it never comes.
Window waitForStrip(Desktop& desk, const StripProcess& strip);
// Answers the process's box of that caption as a hand does: a click on it for the keyboard, then
// Return; again while it stays, since a box that has only just come may not take the keyboard yet.
// False (and a test failure) when no such box came, or it would not go.
bool answerBox(Desktop& desk, int pid, const std::string& caption);
// Whether the level bar of a strip at that place shows a filled segment around a fraction of
// its length.
bool barFilledAround(Desktop& desk, const Rect& strip, double fraction);

// ---- Programs a test starts for itself ----------------------------------------------------------

// A program a test runs beside the strip (a session bus, a tray host, a compositor), in a folder
// and with variables of its own, its output in a file; ended, and waited for, at the latest when
// this goes. It dies with the test, should the test crash.
class Helper {
public:
    explicit Helper(const std::vector<std::string>& command,
                    const std::vector<std::pair<std::string, std::string>>& environment = {},
                    const std::filesystem::path& output = "/dev/null",
                    const std::filesystem::path& folder = {});
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    int pid() const { return pid_; }
    bool running();
    // Ends it (SIGTERM unless told) and waits for it; false when it would not end.
    bool stop(int signal = 15);
    // Waits for it to end by itself; false when it did not.
    bool wait();

private:
    int pid_ = -1;
};

// A trayer of the test's own on this display (trayer's arguments, with --SetDockType true), once its
// panel is on screen. Now and then trayer leaves its panel unmapped at start and never maps it
// (about one start in thirty, on Xvfb with openbox): one whose panel has not come within a few
// seconds is stopped and started again. Null (and a test failure) when none came.
std::unique_ptr<Helper> startPanel(const std::vector<std::string>& arguments);

// What a command prints on standard output; empty when it fails.
std::string outputOf(const std::string& command);

// What the screen shows in an area, row by row, in one request.
std::vector<Rgb> pixelsOf(Desktop& desk, const Rect& area);
