#pragma once

#include <functional>
#include <optional>

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QTimer>

class QWidget;

// Where a top-level window really stands on X, as the X server says it now, never as an event
// said it once. A window manager answers a program's moves late, answers several at once, or puts
// the window elsewhere (off a panel, say); Qt folds bursts of its answers into one and may report a
// place the window held only for an instant while it was being mapped. So each configure event
// of the window is only a sign that something may have changed: once the window system has been
// quiet for a moment, the server is asked where the window is, and that answer is the place.
class X11PlaceWatch : public QAbstractNativeEventFilter {
public:
    // placed: the window's place on the screen, told after each quiet spell that follows a sign.
    X11PlaceWatch(QWidget& window, std::function<void(QPoint)> placed);
    ~X11PlaceWatch() override;
    X11PlaceWatch(const X11PlaceWatch&) = delete;
    X11PlaceWatch& operator=(const X11PlaceWatch&) = delete;

    // False where there is no X display (Wayland itself, no display at all).
    bool watching() const { return watching_; }
    // Something may have moved the window (or the program asked for a move, which the window
    // manager is still to answer): the place is asked once it has been quiet for a while.
    void sign();
    // While held (a button down on the window, a drag of the program's own), the place is not
    // asked; releasing asks it, should a sign have come meanwhile.
    void hold(bool held);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Where the window stands while it is viewable, in Qt's units; nothing while it is not mapped.
    static std::optional<QPoint> viewablePlace(QWidget& window);

private:
    void settle();

    QWidget& window_;
    std::function<void(QPoint)> placed_;
    QTimer quiet_;
    bool watching_ = false;
    bool held_ = false;
    bool signed_ = false;
};
