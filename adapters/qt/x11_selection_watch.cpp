#include "adapters/qt/x11_selection_watch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include "adapters/qt/x11_window_state.h"

#include <cstdint>
#include <string>

// Xlib's macros (Status, None, Bool) clash with Qt's headers: these come last.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

namespace {

// XFixesSelectionNotify as it comes off the wire (the XFixes protocol, version 1 and later).
struct SelectionNotifyWire {
    std::uint8_t responseType;
    std::uint8_t subtype;
    std::uint16_t sequence;
    std::uint32_t window;
    std::uint32_t owner;
    std::uint32_t selection;
    std::uint32_t timestamp;
    std::uint32_t selectionTimestamp;
};

}  // namespace

X11SelectionWatch::X11SelectionWatch(const char* prefix, std::function<void()> changed)
    : changed_(std::move(changed)) {
    Display* dpy = x11Display();
    int errorBase = 0;
    if (!dpy || !XFixesQueryExtension(dpy, &eventBase_, &errorBase)) {
        return;
    }
    const std::string name = prefix + std::to_string(DefaultScreen(dpy));
    selection_ = XInternAtom(dpy, name.c_str(), False);
    QCoreApplication::instance()->installNativeEventFilter(this);
    XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), selection_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // Asked after the events were selected, so that no change falls between the two.
    present_ = XGetSelectionOwner(dpy, selection_) != None;
    watching_ = true;
}

X11SelectionWatch::~X11SelectionWatch() {
    if (watching_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool X11SelectionWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != eventBase_ + XFixesSelectionNotify) {
        return false;
    }
    const auto* notify = reinterpret_cast<const SelectionNotifyWire*>(event);
    if (notify->selection != selection_) {
        return false;
    }
    present_ = notify->subtype == XFixesSetSelectionOwnerNotify && notify->owner != None;
    // Told from the loop, once Qt has finished with this event; one report for a burst of them.
    if (!reportPending_) {
        reportPending_ = true;
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                reportPending_ = false;
                if (changed_) {
                    changed_();
                }
            },
            Qt::QueuedConnection);
    }
    return false;  // Qt, or another watch, may want it too
}
