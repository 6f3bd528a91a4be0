#pragma once

#include <functional>

#include <QAbstractNativeEventFilter>
#include <QObject>

struct _XDisplay;

// Watches a manager selection of the screen come and go: the notification area's
// (_NET_SYSTEM_TRAY_S<screen>) or a compositing manager's (_NET_WM_CM_S<screen>), held by whoever
// runs one. It asks the X server for XFixes selection events on Qt's own connection and picks them
// out of Qt's event stream: no connection of its own, no polling, no thread.
class X11SelectionWatch : public QAbstractNativeEventFilter {
public:
    // prefix: the selection's name without the screen's number.
    X11SelectionWatch(const char* prefix, std::function<void()> changed);
    ~X11SelectionWatch() override;
    X11SelectionWatch(const X11SelectionWatch&) = delete;
    X11SelectionWatch& operator=(const X11SelectionWatch&) = delete;

    // False when there is no X display to watch, or it has no XFixes.
    bool watching() const { return watching_; }
    // Someone holds the selection; false as well when not watching.
    bool ownerPresent() const { return present_; }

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
