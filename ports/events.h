#pragma once

#include <cstdint>
#include <variant>

#include "ports/geometry.h"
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
struct MenuChoice {
    MenuItemId item;
};

// What the pointer did over the notification-area icon.
enum class IconGesture { Move, Press, Release, DoubleClick, Wheel };
struct IconInput {
    IconGesture gesture = IconGesture::Move;
    MouseButton button = MouseButton::Left;  // for presses, releases and double-clicks
};

// The master volume, as its adapter reports it from the event loop.
struct VolumeChanged {
    std::uint32_t level = 0;
    bool muted = false;
    friend bool operator==(const VolumeChanged&, const VolumeChanged&) = default;
};
struct VolumeLost {};  // the sound system went away; writes do nothing until it is back
struct VolumeBack {    // it is back, at this level
    std::uint32_t level = 0;
    bool muted = false;
    friend bool operator==(const VolumeBack&, const VolumeBack&) = default;
};

struct CloseRequest {};
struct IconAreaChanged {};  // a notification area appeared or went away

using Event = std::variant<MousePress, MouseMove, MouseRelease, MenuChoice, IconInput, VolumeChanged,
                           VolumeLost, VolumeBack, CloseRequest, IconAreaChanged>;
