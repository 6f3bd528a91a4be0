#pragma once

#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/ids.h"

enum class MessageKind {
    Plain,  // no icon, one OK button
    Error,  // stop icon, one OK button
};

struct Monitor {
    Rect screen;
    Rect workArea;  // the screen less task bars and panels
};

// The desktop's window system as the core drives it. The implementation draws what it is told and
// reports the user's input back as events; it decides nothing by itself.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // The strip window.
    virtual void setTitle(const std::string& title) = 0;
    virtual void setBounds(const Rect& bounds) = 0;  // screen coordinates
    virtual void setControl(ControlId control, const Rect& bounds, bool visible) = 0;
    virtual void setBar(int minimum, int maximum, int position) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void bringToFront() = 0;
    virtual bool isMinimised() = 0;
    // Hides the application's own taskbar entry where the platform has one.
    virtual void hideTaskbarButton() = 0;
    // Ends the event loop once the current event has been handled.
    virtual void quit() = 0;

    // A modal box; returns when the user has closed it. Events keep being handled meanwhile.
    virtual void showMessage(const std::string& caption, const std::string& text, MessageKind kind) = 0;

    // All monitors, primary first.
    virtual std::vector<Monitor> monitors() = 0;
    virtual Point cursorPos() = 0;

    // The context menu: item states, and opening it at a screen point. The menu runs modally;
    // a chosen item arrives afterwards as a menu-choice event.
    virtual void setMenuItem(MenuItemId item, bool visible, bool enabled, bool checked) = 0;
    virtual void popupMenu(Point at) = 0;
};
