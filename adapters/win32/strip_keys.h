#pragma once

#include <windows.h>

#include <optional>

#include "ports/events.h"

// The modifier keys held when a key message was sent, as the thread's key state says.
struct HeldModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    static HeldModifiers now();
};

// What a keyboard message (WM_KEYDOWN, WM_SYSKEYDOWN, WM_CHAR) is to the strip.
struct StripKey {
    bool ours = false;              // one of the strip's keys: the character it would type is not typed
    std::optional<KeyPress> press;  // what it does now; nothing for a repeat where none is wanted
};

// Keys that name a place on the keyboard (the arrows, the digits, M, the Menu key) are taken by
// their virtual key, whatever the keyboard layout (M is "Ь" on a Ukrainian one); "+" and "-" by the
// character typed, wherever the layout puts them, and the numeric keypad's by their keys. Keys
// pressed with Ctrl or Alt held are shortcuts, the system's or other programs'. A held key repeats
// only where a repeat moves on: the steps up and down.
StripKey stripKeyOf(UINT message, WPARAM wParam, LPARAM lParam, HeldModifiers held);
