#pragma once

#include <array>
#include <deque>
#include <functional>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "ports/events.h"
#include "ports/window_system.h"

// The strip as drawn on the desktop. It paints what the core last told it and hands every mouse
// action back as an event; hit testing, clicks and dragging are the core's.
class StripWidget : public QWidget {
public:
    using Sink = std::function<void(const Event&)>;

    StripWidget();

    void setSink(Sink sink) { sink_ = std::move(sink); }

    void setBoundsFromCore(const Rect& bounds);
    void setControl(const ControlView& control);
    void setBar(int minimum, int maximum, int position);
    void setBarMuted(bool muted);
    // The program is ending: a close the window system asks for is let through.
    void setEnding() { ending_ = true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    const ControlView& control(ControlId id) const;
    // The control the pointer is over, as the core ordered them: none over the background.
    const ControlView* controlAt(Point at) const;
    Point toStrip(const QMouseEvent* event) const;
    void paintStrip(QPainter& painter, bool withBar) const;
    void paintBar(QPainter& painter) const;
    QRect barRect() const;
    int barFill() const;
    QImage stripWithoutBar() const;
    void keyStrip(const QImage& strip);
    void scheduleShape();
    void updateShape();

    Sink sink_;
    Rect bounds_;
    std::array<ControlView, 6> controls_;
    std::vector<ControlId> topmostFirst_;
    int barMinimum_ = 0, barMaximum_ = 100, barPosition_ = 0;
    bool barMuted_ = false;
    std::array<QPixmap, 4> pictures_;
    QFont labelFont_;
    // Where a compositor blends windows (Wayland, and X inside it), keyed pixels are painted fully
    // transparent; the shape (on Wayland the input region) keeps them from taking the pointer.
    bool seeThrough_ = false;
    QImage keyed_;  // the strip without its bar, keyed pixels transparent
    bool shapePending_ = false;
    bool hand_ = false;
    // Places the core asked for that the window system has not confirmed yet, oldest first: their
    // confirmations are no moves of anyone else's.
    std::deque<QPoint> requested_;
    bool placing_ = false;  // inside our own setGeometry
    bool ending_ = false;
};
