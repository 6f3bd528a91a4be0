#pragma once

#include <cstdint>
#include <variant>

#include "platform/geometry.h"
#include "platform/ids.h"

// Everything the outside world tells the program, each delivered through the main window's one
// dispatch on the UI thread. Pointer positions are in the strip's own coordinates.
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
struct IconMessage {
    std::uintptr_t wParam = 0;
    std::uintptr_t lParam = 0;
};
struct MixerChange {};
struct CloseRequest {};
struct TrayAreaChanged {};  // a notification area appeared or went away

using Event = std::variant<MousePress, MouseMove, MouseRelease, MenuChoice, IconMessage, MixerChange,
                           CloseRequest, TrayAreaChanged>;
