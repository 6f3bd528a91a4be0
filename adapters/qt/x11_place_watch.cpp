#include "adapters/qt/x11_place_watch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "adapters/qt/x11_window_state.h"

// Xlib's macros (Status, None, Bool) clash with Qt's headers: these come last.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

// How long the window system must be quiet before the place is asked. Window managers answer a
// move within a few milliseconds; a drag or a burst of corrections is one spell.
constexpr int QuietMs = 60;

// Qt's place for a place on the X screen: each screen keeps its origin, and counts from there in
// pixels of its own scale.
QPoint logical(QPoint native) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const qreal f = screen->devicePixelRatio();
        if (QRect(g.topLeft(), g.size() * f).contains(native)) {
            const QPointF from = QPointF(native - g.topLeft()) / f;
            return g.topLeft() + from.toPoint();
        }
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return native;
    }
    const QPoint origin = primary->geometry().topLeft();
    return origin + (QPointF(native - origin) / primary->devicePixelRatio()).toPoint();
}

}  // namespace

X11PlaceWatch::X11PlaceWatch(QWidget& window, std::function<void(QPoint)> placed)
    : window_(window), placed_(std::move(placed)) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(QuietMs);
    QObject::connect(&quiet_, &QTimer::timeout, &quiet_, [this] { settle(); });
    if (!x11Display()) {
        return;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    watching_ = true;
}

X11PlaceWatch::~X11PlaceWatch() {
    if (watching_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void X11PlaceWatch::sign() {
    if (!watching_) {
        return;
    }
    signed_ = true;
    quiet_.start();  // again from now: the spell goes on
}

void X11PlaceWatch::hold(bool held) {
    const bool released = held_ && !held;
    held_ = held;
    if (released && signed_) {
        quiet_.start();
    }
}

bool X11PlaceWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !window_.internalWinId()) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto ours = static_cast<xcb_window_t>(window_.internalWinId());
    switch (event->response_type & 0x7f) {
        // Real and synthetic (the window manager's) alike.
        case XCB_CONFIGURE_NOTIFY:
            if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == ours) {
                sign();
            }
            break;
        case XCB_REPARENT_NOTIFY:
            if (reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == ours) {
                sign();
            }
            break;
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == ours) {
                sign();
            }
            break;
        default: break;
    }
    return false;  // Qt needs them as much
}

void X11PlaceWatch::settle() {
    if (held_) {
        return;  // asked on release
    }
    signed_ = false;
    if (const auto at = viewablePlace(window_); at && placed_) {
        placed_(*at);
    }
}

std::optional<QPoint> X11PlaceWatch::viewablePlace(QWidget& window) {
    Display* dpy = x11Display();
    if (!dpy || !window.internalWinId()) {
        return std::nullopt;
    }
    const auto w = static_cast<Window>(window.internalWinId());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, w, &attributes) || attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, w, attributes.root, 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return logical(QPoint(x, y));
}
