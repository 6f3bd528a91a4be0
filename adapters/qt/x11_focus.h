#pragma once

#include <cstdint>

class QWidget;

// The keyboard focus of a window that asks the window manager for none (its input hint is off, and
// it speaks WM_TAKE_FOCUS, as Qt's windows do): ICCCM's globally active model, in which the window
// manager never focuses it on a click and the program sets the focus itself when the user asks for
// it. The window that had the focus before is remembered, to be given it back.
class X11Focus {
public:
    explicit X11Focus(QWidget& window) : window_(window) {}

    // Takes the focus at the time of the user's action (an X timestamp; 0 for the current time).
    // False off X, or when the server refused it.
    bool take(std::uint32_t time);
    // Gives the focus back to the window that had it, if the window still has it and that one is
    // still on screen; else to the window manager, which focuses the window it deems next. Does
    // nothing where the focus has moved on already.
    void giveBack();
    // Whether the window has the focus now.
    bool held();

private:
    QWidget& window_;
    std::uint32_t previous_ = 0;  // the window that had the focus; 0 for none or the pointer's root
};
