#pragma once

#include <functional>

#include <QAbstractNativeEventFilter>
#include <QObject>

struct _XDisplay;

// Watches the X notification area (the owner of the system-tray selection) come and go. It asks
// the X server for XFixes selection events on Qt's own connection and picks them out of Qt's
// event stream: no connection of its own, no polling, no thread.
class X11TrayWatch : public QAbstractNativeEventFilter {
public:
    explicit X11TrayWatch(std::function<void()> changed);
    ~X11TrayWatch() override;
    X11TrayWatch(const X11TrayWatch&) = delete;
    X11TrayWatch& operator=(const X11TrayWatch&) = delete;

    // False as well when there is no X display to watch.
    bool watching() const { return watching_; }
    bool trayPresent() const { return present_; }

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
