/*
 * Follows the owner of the X11 system tray selection over a display connection of its own, whose
 * socket Qt watches. Activity on the socket leads to drain, which updates present_ and then calls
 * changed_. Without a display or XFixes no notifier is made and nothing is reported.
 */
#include "platform/qt/x11_tray_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <string>

X11TrayWatch::X11TrayWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) {
        return;
    }
    int errorBase = 0;
    if (!XFixesQueryExtension(dpy_, &eventBase_, &errorBase)) {
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
        return;
    }
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy_));
    const Atom selection = XInternAtom(dpy_, name.c_str(), False);
    // Selected before the owner is read, so that a tray appearing between the two calls still
    // arrives as an event.
    XFixesSelectSelectionInput(dpy_, DefaultRootWindow(dpy_), selection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    present_ = XGetSelectionOwner(dpy_, selection) != None;

    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
    drain();  // anything Xlib queued while we were setting up
}

X11TrayWatch::~X11TrayWatch() {
    // The notifier watches the display's descriptor, so it goes before the connection closes.
    notifier_.reset();
    if (dpy_) {
        XCloseDisplay(dpy_);
    }
}

void X11TrayWatch::drain() {
    bool changed = false;
    // XPending reads what the socket holds, so the descriptor is left empty for the next round.
    while (XPending(dpy_) > 0) {
        XEvent event;
        XNextEvent(dpy_, &event);
        if (event.type == eventBase_ + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            // A destroyed owner window or a closed client comes with another subtype and counts as
            // no tray.
            present_ = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
            changed = true;
        }
    }
    // Several notifications read in one round lead to one call, made after present_ has its latest
    // value.
    if (changed && changed_) {
        changed_();
    }
}
