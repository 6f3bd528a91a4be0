#pragma once

#include <string>
#include <vector>

#include "ports/geometry.h"
#include "ports/roles.h"
#include "ports/strip_view.h"

enum class MessageKind {
    Plain,  // no icon, one OK button
    Error,  // stop icon, one OK button
};

struct Monitor {
    Rect screen;
    Rect workArea;  // the screen less task bars and panels
};

// The desktop's window system as the core drives it. The view draws what it is told and reports
// the user's input back as events; it decides nothing by itself.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // The strip window.
    // Everything the strip shows, after each event and before anything modal: the view draws what
    // changed since the last one. The control under the pointer (controlAt) gives its tooltip and
    // pointer shape.
    virtual void present(const StripView& view) = 0;
    virtual void setBounds(const Rect& bounds) = 0;  // screen coordinates
    virtual void setVisible(bool visible) = 0;
    // Above the other windows, restored first when it is minimised.
    virtual void bringToFront() = 0;
    virtual bool isMinimised() = 0;
    // The keyboard focus: taken when the user presses on the strip's handle or background; given
    // back, where the platform allows, to the window that had it before.
    virtual void takeFocus() = 0;
    virtual void giveFocusBack() = 0;
    // Hides the application's own taskbar entry where the platform has one.
    virtual void hideTaskbarButton() = 0;
    // Ends the event loop once the current event has been handled; a modal box or menu that is open
    // closes.
    virtual void quit() = 0;

    // A modal box; returns when the user has closed it, or at once once quit() was called. Events
    // keep being handled meanwhile.
    virtual void showMessage(const std::string& caption, const std::string& text, MessageKind kind) = 0;
    // An error told where no box may hold the program up, because it is ending: on standard error
    // or in the system's log.
    virtual void reportError(const std::string& text) = 0;

    // All monitors, primary first.
    virtual std::vector<Monitor> monitors() = 0;
    virtual Point cursorPos() = 0;

    // Opens the context menu, the items as last presented, at a screen point. The menu runs
    // modally; a chosen item arrives afterwards as a menu-choice event.
    virtual void popupMenu(Point at) = 0;
};
