#pragma once

#include <string>
#include <vector>

#include "ports/geometry.h"
#include "ports/roles.h"

enum class MessageKind {
    Plain,  // no icon, one OK button
    Error,  // stop icon, one OK button
};

enum class PointerShape { Arrow, Hand };

struct Monitor {
    Rect screen;
    Rect workArea;  // the screen less task bars and panels
};

// One control as the view draws it.
struct ControlView {
    ControlId id = ControlId::Background;
    Rect bounds;  // in the strip's coordinates
    bool visible = false;
    std::string tooltip;  // empty: none
    PointerShape pointer = PointerShape::Arrow;
    std::string text;  // what a label shows
};

// One item of the context menu as the view shows it.
struct MenuItemView {
    MenuItemId id = MenuItemId::Close;
    std::string caption;  // "-": a separator line
    std::string glyph;    // picture name, empty for none
    bool checkable = false;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
};

// The desktop's window system as the core drives it. The view draws what it is told and reports
// the user's input back as events; it decides nothing by itself.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // The strip window.
    virtual void setTitle(const std::string& title) = 0;
    virtual void setBounds(const Rect& bounds) = 0;  // screen coordinates
    // Controls arrive topmost first: the first visible one whose bounds hold a point is the one
    // under the pointer there (its tooltip and pointer shape apply).
    virtual void setControl(const ControlView& control) = 0;
    virtual void setBar(int minimum, int maximum, int position) = 0;
    // The bar drawn in its muted style while the output is muted.
    virtual void setBarMuted(bool muted) = 0;
    virtual void setVisible(bool visible) = 0;
    // Above the other windows, restored first when it is minimised.
    virtual void bringToFront() = 0;
    virtual bool isMinimised() = 0;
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

    // The context menu: every item, in menu order, and again whenever one changes; opening it at
    // a screen point. The menu runs modally; a chosen item arrives afterwards as a menu-choice event.
    virtual void setMenuItem(const MenuItemView& item) = 0;
    virtual void popupMenu(Point at) = 0;
};
