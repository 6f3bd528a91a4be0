#pragma once

#include <functional>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QRect>

class QWidget;

// What lets an X window be see-through where it draws nothing: a compositing manager that blends
// it with what lies beneath, or else a shape that leaves those pixels out of the window.

// Whether the window has an alpha channel for a compositor to blend (a 32-bit visual). False off X.
bool x11WindowHasAlpha(QWidget& window);

// Sets where the window shows and, within that, where it takes the pointer: each in device
// pixels, rectangles in any order. False off X: nothing was set.
bool x11SetShape(QWidget& window, const std::vector<QRect>& shown, const std::vector<QRect>& input);

// Watches for a compositing manager on the X display: the owner of the _NET_WM_CM_S<screen>
// selection, which every compositor holds while it runs. Like the tray watch, it takes XFixes
// selection events off Qt's own connection: no connection of its own, no polling.
class X11CompositorWatch : public QAbstractNativeEventFilter {
public:
    explicit X11CompositorWatch(std::function<void()> changed);
    ~X11CompositorWatch() override;
    X11CompositorWatch(const X11CompositorWatch&) = delete;
    X11CompositorWatch& operator=(const X11CompositorWatch&) = delete;

    // False as well off X, and where the X server has no XFixes.
    bool compositorPresent() const { return present_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> changed_;
    bool watching_ = false;
    int eventBase_ = 0;
    unsigned long selection_ = 0;
    bool present_ = false;
    bool reportPending_ = false;
    QObject context_;  // queued reports die with the watch
};
