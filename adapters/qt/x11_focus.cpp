#include "adapters/qt/x11_focus.h"

#include <cstdlib>

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The window that has the focus now; none when the server does not answer.
xcb_window_t focusNow(xcb_connection_t* c) {
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), &error);
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    std::free(error);
    return shown;
}

// Checked, so that a window gone in between costs an answer to us and no error on Qt's queue.
bool focus(xcb_connection_t* c, xcb_window_t w, std::uint8_t revertTo, xcb_timestamp_t time) {
    xcb_generic_error_t* error = xcb_request_check(c, xcb_set_input_focus_checked(c, revertTo, w, time));
    std::free(error);
    return error == nullptr;
}

}  // namespace

bool X11Focus::take(std::uint32_t time) {
    xcb_connection_t* c = connection();
    if (!c) {
        return false;
    }
    const auto own = static_cast<xcb_window_t>(window_.winId());
    const xcb_window_t before = focusNow(c);
    if (before == own) {
        return true;
    }
    previous_ = before == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : before;
    // Should the strip go from the screen while it has the focus, the focus goes to the root
    // window, where the window manager picks the next one.
    return focus(c, own, XCB_INPUT_FOCUS_PARENT, time);
}

bool X11Focus::held() {
    xcb_connection_t* c = connection();
    return c && focusNow(c) == static_cast<xcb_window_t>(window_.winId());
}

void X11Focus::giveBack() {
    xcb_connection_t* c = connection();
    if (!c || focusNow(c) != static_cast<xcb_window_t>(window_.winId())) {
        return;
    }
    const xcb_window_t to = previous_;
    previous_ = 0;
    if (to != XCB_NONE && viewable(c, to) && focus(c, to, XCB_INPUT_FOCUS_PARENT, XCB_CURRENT_TIME)) {
        return;
    }
    // Whoever had it has gone: the pointer's root takes it, and the window manager, seeing the
    // focus there, focuses the window it would after any window closed.
    focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
}
