#pragma once

// A menu that has gone from the screen may still hold the pointer and the keyboard for a moment,
// until its program lets go of them: a click sent meanwhile goes to the menu that has gone, not
// where the test aims.

#include <X11/Xlib.h>

#include "tests/e2e/desktop.h"

// The menu is off the screen, and has let go of the pointer: a client of the test's own can take
// it (and lets go at once). Its program lets go of the keyboard with the pointer; taking that too
// would tell the focused window that it lost the keyboard for a moment.
inline bool menuGone(Desktop& desk, Window menu) {
    if (desk.viewable(menu)) {
        return false;
    }
    Display* dpy = desk.display();
    const bool free = XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync,
                                   GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    if (free) {
        XUngrabPointer(dpy, CurrentTime);
    }
    XSync(dpy, False);
    return free;
}
