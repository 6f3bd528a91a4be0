#pragma once

class QWidget;
struct _XDisplay;

// Qt's X display, shared with Qt's own connection; none off X11 (Qt's offscreen platform answers
// as X11 too, with no display behind it).
_XDisplay* x11Display();

// Asks the window manager to leave the window out of task bars and pagers. Call it while the
// window is hidden: the state is read when the window is mapped, and dropped when it is withdrawn.
void keepOutOfTaskbar(QWidget& window);

// Asks the window manager to show the window on every desktop (workspace), as EWMH says: on all of
// them (_NET_WM_DESKTOP 0xFFFFFFFF), and sticky, which some managers read instead. Call it while
// the window is hidden, as keepOutOfTaskbar.
void keepOnEveryDesktop(QWidget& window);

// Whether the X server is Xwayland: an X server inside a Wayland compositor.
bool onXwayland();
