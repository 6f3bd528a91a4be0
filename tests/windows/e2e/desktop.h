#pragma once

// The test's X server as a Windows program under Wine sees it: real X input (xdotool) and the
// screen's pixels (ImageMagick's import), through the Unix side's own tools, which Wine starts like
// any program; and the windows of other processes through Win32.

#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports/geometry.h"

namespace e2e {

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// What the screen showed in a rectangle at one moment.
class Shot {
public:
    Shot(Rect area, std::string rgb) : area_(area), rgb_(std::move(rgb)) {}
    bool valid() const { return rgb_.size() == static_cast<std::size_t>(area_.width()) * area_.height() * 3; }
    // A pixel, in screen coordinates inside the area.
    Rgb at(Point p) const;

private:
    Rect area_;
    std::string rgb_;
};

// Where a Windows path lies on the Unix side, and the other way round.
std::string unixPath(const std::filesystem::path& windows);
std::filesystem::path windowsPath(const std::string& unix);

// Runs a command line of the Unix shell; what it printed, or nullopt when it failed.
std::optional<std::string> runUnix(const std::string& command);

Shot screenshot(Rect area);
void move(Point at);
void click(Point at, int button = 1);
// A click that the program cannot take for the second half of a double-click: the double-click
// time has passed since the last one.
void clickAgain(Point at);
void press(Point at, int button = 1);
void release(Point at, int button = 1);
// Raises and activates an X window, as a taskbar or the user does with a window that was minimised.
void activate(const std::string& name);

// The notification area's icons (their places on the screen), as the tray host holds them.
std::vector<Rect> trayIcons();

// Polls until the condition holds, for at most `limit`; true when it did. Handles this thread's
// window messages meanwhile.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(15));

// The top-level windows of a process that are of a class (and, when given, visible).
std::vector<HWND> windowsOf(DWORD process, const wchar_t* className, bool visibleOnly = true);
std::wstring textOf(HWND window);
Rect rectOf(HWND window);
Point cursor();

// A level of the endpoint (0 to 1) on the strip's scale.
inline int onScale(double level) {
    return static_cast<int>(std::lround(level * 65535));
}

inline bool aboutEqual(int a, int b) {
    return std::abs(a - b) <= 1;
}

// A plain window of one colour under everything else, which counts the presses it receives; it
// runs on a thread of its own.
class Backdrop {
public:
    Backdrop(Rect where, COLORREF colour);
    ~Backdrop();
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;
    int presses() const;

private:
    struct State;
    State* state_;
};

}  // namespace e2e
