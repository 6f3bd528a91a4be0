#pragma once

#include <optional>

#include "core/strip/placement.h"
#include "core/strip/strip_layout.h"
#include "ports/events.h"

// What the pointer asks of the strip once presses and releases have been turned into clicks.
class PointerCommands {
public:
    virtual void onVolumeUp() = 0;
    virtual void onVolumeDown() = 0;
    virtual void onClosePicture() = 0;
    // Any button pressed on the bar, x pixels from its left edge.
    virtual void onBarPress(MouseButton button, int x) = 0;
    // The right button released over the strip.
    virtual void onContextMenu() = 0;
    // A press on the handle or the background, the strip's own surfaces: the keyboard comes along.
    virtual void onGrab() = 0;

protected:
    ~PointerCommands() = default;
};

// A drag of the strip by its handle (or by its background).
struct DragState {
    bool dragging = false;
    Point grip;  // where the button went down, in the pressed control's coordinates
    MouseButton button = MouseButton::Left;  // the button that started it
};

// The pointer on the strip: which control takes it, the left button's capture, clicks, and
// dragging the strip. A click is a left press and release on the same picture; the second press
// of a double-click is no click.
class PointerInput {
public:
    PointerInput(const StripLayout& layout, Placement& placement, PointerCommands& commands);

    void press(const MousePress& e);
    void move(const MouseMove& e);
    void release(const MouseRelease& e);

    const DragState& drag() const { return drag_; }

private:
    void startDrag(MouseButton button, Point at);
    void dragTo(Point at);

    const StripLayout& layout_;
    Placement& placement_;
    PointerCommands& commands_;
    DragState drag_;
    // The control a left press went down on: it keeps the pointer until the release.
    std::optional<ControlId> captured_;
    // The picture a plain left press went down on; a release over it makes a click.
    std::optional<ControlId> clickCandidate_;
};
