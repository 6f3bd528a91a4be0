#pragma once

#include <functional>
#include <memory>

#include <QSocketNotifier>

struct _XDisplay;

// Watches the X notification area (the owner of the system-tray selection) come and go, on a
// connection of its own whose descriptor the event loop watches: no polling, no thread.
class X11TrayWatch {
public:
    explicit X11TrayWatch(std::function<void()> changed);
    ~X11TrayWatch();
    X11TrayWatch(const X11TrayWatch&) = delete;
    X11TrayWatch& operator=(const X11TrayWatch&) = delete;

    // False as well when there is no X display to watch.
    bool watching() const { return dpy_ != nullptr; }
    bool trayPresent() const { return present_; }

private:
    void drain();

    std::function<void()> changed_;
    _XDisplay* dpy_ = nullptr;
    int eventBase_ = 0;
    bool present_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};
