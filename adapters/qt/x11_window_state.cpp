#include "adapters/qt/x11_window_state.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

Display* x11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

namespace {

// Adds states to the window's _NET_WM_STATE, keeping those there already (Qt puts its own there
// too).
void addStates(QWidget& window, std::vector<const char*> stateNames) {
    Display* dpy = x11Display();
    if (!dpy) {
        return;  // not on X11: the platform decides by the window's type alone
    }
    const auto w = static_cast<Window>(window.winId());
    // One round trip for all the names.
    std::vector<char*> names{const_cast<char*>("_NET_WM_STATE")};
    for (const char* name : stateNames) {
        names.push_back(const_cast<char*>(name));
    }
    std::vector<Atom> atoms(names.size());
    if (!XInternAtoms(dpy, names.data(), static_cast<int>(names.size()), False, atoms.data())) {
        return;
    }
    const Atom property = atoms[0];
    const std::vector<Atom> wanted(atoms.begin() + 1, atoms.end());

    // Keep what is there already (Qt puts its own states there too).
    std::vector<Atom> states;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        const auto* present = reinterpret_cast<const Atom*>(data);
        states.assign(present, present + count);
    }
    if (data) {
        XFree(data);
    }
    for (Atom a : wanted) {
        if (std::find(states.begin(), states.end(), a) == states.end()) {
            states.push_back(a);
        }
    }
    XChangeProperty(dpy, w, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    XFlush(dpy);
}

}  // namespace

void keepOutOfTaskbar(QWidget& window) {
    addStates(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
}

void keepOnEveryDesktop(QWidget& window) {
    Display* dpy = x11Display();
    if (!dpy) {
        return;
    }
    const auto w = static_cast<Window>(window.winId());
    const long all = 0xFFFFFFFF;
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all), 1);
    addStates(window, {"_NET_WM_STATE_STICKY"});
}

bool onXwayland() {
    Display* dpy = x11Display();
    if (!dpy) {
        return false;
    }
    // Xwayland names its outputs XWAYLAND0, XWAYLAND1...; from version 23 on it also has an
    // extension of that name.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->name().startsWith(QLatin1String("XWAYLAND"))) {
            return true;
        }
    }
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(dpy, "XWAYLAND", &opcode, &event, &error);
}
