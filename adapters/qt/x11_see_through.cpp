#include "adapters/qt/x11_see_through.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

#include <cstdint>
#include <string>

// Xlib's macros (Status, None, Bool) clash with Qt's headers: these come last.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shapeconst.h>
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

Display* x11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

}  // namespace

bool x11WindowHasAlpha(QWidget& window) {
    Display* dpy = x11Display();
    XWindowAttributes a{};
    return dpy && XGetWindowAttributes(dpy, static_cast<Window>(window.winId()), &a) && a.depth == 32;
}

bool x11SetShape(QWidget& window, const std::vector<QRect>& shown, const std::vector<QRect>& input) {
    Display* dpy = x11Display();
    int eventBase = 0, errorBase = 0;
    if (!dpy || !XFixesQueryExtension(dpy, &eventBase, &errorBase)) {
        return false;
    }
    const auto w = static_cast<Window>(window.winId());
    const auto set = [&](int kind, const std::vector<QRect>& area) {
        std::vector<XRectangle> rects;
        rects.reserve(area.size());
        for (const QRect& r : area) {
            rects.push_back(XRectangle{static_cast<short>(r.x()), static_cast<short>(r.y()),
                                       static_cast<unsigned short>(r.width()),
                                       static_cast<unsigned short>(r.height())});
        }
        const XserverRegion region = XFixesCreateRegion(dpy, rects.data(), static_cast<int>(rects.size()));
        XFixesSetWindowShapeRegion(dpy, w, kind, 0, 0, region);
        XFixesDestroyRegion(dpy, region);
    };
    set(ShapeBounding, shown);
    set(ShapeInput, input);
    XFlush(dpy);
    return true;
}

X11CompositorWatch::X11CompositorWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    Display* dpy = x11Display();
    int errorBase = 0;
    if (!dpy || !XFixesQueryExtension(dpy, &eventBase_, &errorBase)) {
        return;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    selection_ = XInternAtom(dpy, name.c_str(), False);
    QCoreApplication::instance()->installNativeEventFilter(this);
    XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), selection_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // Asked after the events were selected, so that no change falls between the two.
    present_ = XGetSelectionOwner(dpy, selection_) != None;
    watching_ = true;
}

X11CompositorWatch::~X11CompositorWatch() {
    if (watching_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool X11CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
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
    return false;  // others may watch the same events
}
