#pragma once

#include <optional>

#include "ports/geometry.h"
#include "ports/window_system.h"

// How close (in pixels, exclusive) a work-area edge must come for the strip to snap to it.
constexpr int SnapDistance = 10;

// Where the strip is on the desktop. Every move of the strip comes through here, so the snap rule
// lives in one place; the window is told each new place.
class Placement {
public:
    Placement(WindowSystem& window, Rect bounds);

    const Rect& bounds() const { return bounds_; }
    bool snapping() const { return snapping_; }
    void setSnapping(bool on) { snapping_ = on; }

    // With snapping on, edges of the work area of the strip's monitor that come closer than
    // SnapDistance pull the strip flush: left, then top, then right, then bottom, a later rule
    // winning over an earlier one.
    void moveTo(int left, int top);
    // The window system has moved the window there: the strip is there now, and the snap rule
    // applies as to a move of its own (against the monitor it is on now); the window is told only
    // a place the rule changed. A window manager that puts the strip back where it was instead of
    // the snapped place has the last word.
    void windowMoved(int left, int top);
    // The window system sized the window: the strip's size is the window's, and the window is
    // not told of it again.
    void windowResized(int width, int height);
    // Keeps the left edge.
    void setWidth(int width);
    // A place not wholly on the work area of its monitor (a file saved on another screen, a
    // monitor since removed, a panel that came) is brought wholly onto it, or onto the nearest
    // monitor's when it is on none.
    void bringOnScreen();

private:
    Rect workAreaOf(const Rect& r);

    WindowSystem& window_;
    Rect bounds_;
    bool snapping_ = false;
    // The last move by the window system that the snap rule changed: where it put the strip, and
    // where the strip asked to be instead.
    std::optional<Rect> refusedFrom_;
    Rect refusedTo_;
};
