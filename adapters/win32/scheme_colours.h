#pragma once

#include <windows.h>

// The strip's colour key, and the colours of the user's scheme as the strip may draw them. A
// classic or high-contrast scheme may make the highlight, the 3-D faces or their edges any colour,
// the key's pure blue too: nothing the strip draws may be exactly that, or the desktop shows
// through it.

// Pixels of exactly this blue are neither drawn nor take the pointer.
constexpr COLORREF KeyColour = RGB(0, 0, 255);

// The colour as the strip draws it: the key's very colour moved off it by one step of blue, so
// that it stays on the screen.
constexpr COLORREF offTheKey(COLORREF colour) {
    return colour == KeyColour ? RGB(0, 0, 254) : colour;
}

// What a control is given for an element of the scheme (COLOR_HIGHLIGHT): `keep` (the control then
// takes the system's colour itself, and follows it), unless the system's colour is the key's.
COLORREF schemeColour(int element, COLORREF keep);

// The window's static edge (WS_EX_STATICEDGE: the scheme's shadow above and to the left, its light
// below and to the right), drawn in colours off the key, where one of them is the key; false, and
// nothing drawn, where the system may draw it itself.
bool drawEdgeOffTheKey(HWND window);
