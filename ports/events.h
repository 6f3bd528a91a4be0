#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "ports/geometry.h"
#include "ports/level.h"
#include "ports/roles.h"

// Everything the outside world tells the program, each delivered through the strip's one dispatch
// on the UI thread. Pointer positions are in the strip's own coordinates.
struct MousePress {
    Point at;
    MouseButton button = MouseButton::Left;
    bool doubleClick = false;  // the second press of a double-click
};
struct MouseMove {
    Point at;
    bool buttonHeld = false;
};
struct MouseRelease {
    Point at;
    MouseButton button = MouseButton::Left;
};
// One notch of a mouse wheel, as both platforms count it: a high-resolution wheel or a touchpad
// sends parts of it.
inline constexpr int WheelNotch = 120;
// A turn of the wheel over the strip, in parts of a notch (WheelNotch to a notch); positive away
// from the user, as the volume goes up.
struct MouseWheel {
    Point at;
    int delta = 0;
};
struct MenuChoice {
    MenuItemId item;
    std::string key;  // which one, for items of a list (an output's id)
};

// A key pressed while the strip has the keyboard focus.
struct KeyPress {
    Key key = Key::Up;
    int digit = 0;  // for Key::Digit
    bool shift = false;
};
// A volume key pressed anywhere, while the strip holds the volume keys.
struct VolumeKey {
    VolumeKeyKind key = VolumeKeyKind::Raise;
};
// A screen reader pressed one of the strip's buttons.
struct ControlActivated {
    ControlId control = ControlId::VolumeUp;
};
// The program was started again: the one strip of the session shows itself.
struct ShowRequest {};
// A menu drawn by another program (a notification area's host draws the icon's menu itself) is
// about to open: what only the system knows is asked now, as when the strip opens its own.
struct MenuOpening {};

// What the pointer did over the notification-area icon.
enum class IconGesture { Move, Press, Release, DoubleClick, Wheel };
struct IconInput {
    IconGesture gesture = IconGesture::Move;
    MouseButton button = MouseButton::Left;  // for presses, releases and double-clicks
    int wheelDelta = 0;                      // for wheel turns: as MouseWheel::delta
};

// The master volume, as its adapter reports it from the event loop.
struct VolumeChanged {
    Level level = 0;
    bool muted = false;
    friend bool operator==(const VolumeChanged&, const VolumeChanged&) = default;
};
struct VolumeLost {};  // the sound system went away; writes do nothing until it is back
struct VolumeBack {    // it is back, at this level
    Level level = 0;
    bool muted = false;
    friend bool operator==(const VolumeBack&, const VolumeBack&) = default;
};
// The outputs the volume can be of, or which one it is of, changed (a headset plugged in, another
// default chosen anywhere).
struct OutputsChanged {
    friend bool operator==(const OutputsChanged&, const OutputsChanged&) = default;
};

// The window system moved the strip: the window manager, the user through it, or a screen that
// changed. Where its top-left corner is now, in screen coordinates. The strip's own moves are not
// reported back.
struct WindowMoved {
    Point at;
};
// The window system gave the strip another size (a start in the maximised state): the window's
// new width and height. The strip's own sizes are not reported back.
struct WindowResized {
    int width = 0;
    int height = 0;
};
struct ScreensChanged {};  // a monitor came, went, or changed its size or work area
// The window system minimised the strip (the user through the window manager, a "show desktop")
// or restored it.
struct WindowMinimised {
    bool minimised = true;
};

struct CloseRequest {};  // the user closes the strip (the window's own close)
// The system ends the program: a termination signal, a logout, the session ending. The place is
// saved and the program ends, whatever happens on the way.
struct EndRequest {};
struct IconAreaChanged {};  // a notification area appeared or went away

using Event = std::variant<MousePress, MouseMove, MouseRelease, MouseWheel, MenuChoice, IconInput,
                           VolumeChanged, VolumeLost, VolumeBack, OutputsChanged, WindowMoved, WindowResized,
                           ScreensChanged, WindowMinimised, CloseRequest, EndRequest, IconAreaChanged,
                           KeyPress, VolumeKey, ControlActivated, ShowRequest, MenuOpening>;
