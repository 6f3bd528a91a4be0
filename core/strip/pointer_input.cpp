#include "core/strip/pointer_input.h"

PointerInput::PointerInput(const StripLayout& layout, Placement& placement, PointerCommands& commands)
    : layout_(layout), placement_(placement), commands_(commands) {}

void PointerInput::press(const MousePress& e) {
    const ControlId target = layout_.controlAt(e.at);
    if (e.button == MouseButton::Left) {
        captured_ = target;
        clickCandidate_.reset();
        if (!e.doubleClick) {
            clickCandidate_ = target;
        }
    }
    const Point p = layout_.toControl(target, e.at);
    switch (target) {
        // The handle and the background are the two drag surfaces.
        case ControlId::MoveHandle:
        case ControlId::Background:
            commands_.onGrab();
            startDrag(e.button, p);
            break;
        case ControlId::LevelBar: commands_.onBarPress(e.button, p.x); break;
        default: break;
    }
}

void PointerInput::move(const MouseMove& e) {
    if (drag_.dragging && !e.buttonHeld) {
        // The button went up where we could not see it; never drag a pointer with no button.
        drag_.dragging = false;
        return;
    }
    // Only the left button keeps the pointer on the pressed control.
    const ControlId target = captured_ ? *captured_ : layout_.controlAt(e.at);
    const Point p = layout_.toControl(target, e.at);
    if (target == ControlId::MoveHandle || target == ControlId::Background) {
        dragTo(p);
    }
}

void PointerInput::release(const MouseRelease& e) {
    const bool left = e.button == MouseButton::Left;
    const ControlId target = left && captured_ ? *captured_ : layout_.controlAt(e.at);
    // The background has no click; it stands for "no candidate".
    const ControlId candidate = left && clickCandidate_ ? *clickCandidate_ : ControlId::Background;
    if (left) {
        captured_.reset();
        clickCandidate_.reset();
    }

    // Any release on a drag surface ends the drag, and so does the release of the drag's own
    // button wherever the pointer is.
    if (target == ControlId::MoveHandle || target == ControlId::Background || drag_.button == e.button) {
        drag_.dragging = false;
    }

    if (candidate != ControlId::Background && candidate == target &&
        layout_.control(candidate).bounds.contains(e.at)) {
        switch (candidate) {
            case ControlId::VolumeUp: commands_.onVolumeUp(); break;
            case ControlId::VolumeDown: commands_.onVolumeDown(); break;
            case ControlId::ClosePicture: commands_.onClosePicture(); break;
            default: break;
        }
    }

    const Rect& bounds = placement_.bounds();
    const Rect strip = Rect::fromSize(0, 0, bounds.width(), bounds.height());
    if (e.button == MouseButton::Right && strip.contains(e.at)) {
        commands_.onContextMenu();
    }
}

// ---- Dragging -----------------------------------------------------------------------------------

void PointerInput::startDrag(MouseButton button, Point at) {
    drag_.dragging = true;
    drag_.grip = at;
    drag_.button = button;
}

void PointerInput::dragTo(Point at) {
    if (!drag_.dragging) {
        return;
    }
    // Left, then top, as two moves of their own: each is snapped on its own.
    const Rect& b = placement_.bounds();
    placement_.moveTo(b.left + at.x - drag_.grip.x, b.top);
    placement_.moveTo(placement_.bounds().left, placement_.bounds().top + at.y - drag_.grip.y);
}
