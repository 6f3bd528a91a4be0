/*
 * Tells whether a window's visual has alpha, and sets its bounding and input shapes through
 * XFixes, both on the display that x11Display() gives.
 */
#include "adapters/qt/x11_see_through.h"

#include <QGuiApplication>
#include <QWidget>

#include "adapters/qt/x11_window_state.h"

// Xlib's macros (Status, None, Bool) clash with Qt's headers: these come last.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shapeconst.h>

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
        // An empty list makes an empty region, which leaves the window no area of that kind; None
        // in its place would remove the shape instead. The server copies the region into the
        // window's shape, so it can be destroyed right after.
        const XserverRegion region = XFixesCreateRegion(dpy, rects.data(), static_cast<int>(rects.size()));
        XFixesSetWindowShapeRegion(dpy, w, kind, 0, 0, region);
        XFixesDestroyRegion(dpy, region);
    };
    set(ShapeBounding, shown);
    set(ShapeInput, input);
    // Xlib buffers these requests, and nothing here waits for a reply that would send them.
    XFlush(dpy);
    return true;
}
