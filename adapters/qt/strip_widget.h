#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QFont>
#include <QImage>
#include <QRect>
#include <QWidget>

#include "adapters/qt/pictures.h"
#include "ports/events.h"
#include "ports/strip_view.h"

class X11Focus;
class X11PlaceWatch;
class X11SelectionWatch;

// The strip as drawn on the desktop. It paints what the core last told it and hands every mouse
// action and every key it takes back as an event; hit testing, clicks and dragging are the core's.
// It has the keyboard only when the core asks for it, never from a click of the window manager's.
class StripWidget : public QWidget {
public:
    using Sink = std::function<void(const Event&)>;

    StripWidget();
    ~StripWidget() override;

    void setSink(Sink sink) { sink_ = std::move(sink); }

    void setBoundsFromCore(const Rect& bounds);
    void present(const StripView& view);
    const StripView& view() const { return view_; }
    // The keyboard focus, taken at the user's press (or now, for a screen reader), and given back
    // to where it came from where the platform lets a program do so.
    void takeFocus(bool atPress = true);
    void giveFocusBack();
    // A screen reader pressed a control, or set the bar: a click at that point of the strip.
    void activate(ControlId control);
    void clickAt(Point at);
    // A strip hidden while it has the keyboard gives it back first.
    void setVisible(bool visible) override;
    // The program is ending: a close the window system asks for is let through.
    void setEnding() { ending_ = true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    const ControlView* bar() const;
    // The picture of that name, drawn from its vector source; made when first asked for.
    VectorPicture& picture(const std::string& name) const;
    Point toStrip(const QMouseEvent* event) const;
    // The window system says where the window stands: the strip is there, whatever it asked for.
    void placed(QPoint at);
    QRect barRect() const;
    // Device pixels per unit of the layout, on the screen the strip is on.
    qreal scale() const;
    // Whether soft edges are blended with what lies beneath: a compositor runs and the window
    // has an alpha channel for it to blend.
    bool blended();
    // The focus mark goes on the bar while the strip has the keyboard.
    void focusChanged();
    bool argbWindow();
    void compositorChanged();
    // Redraws the pictures and the label when the layout, the scale or the blending changed.
    void updateLayer();
    void paintPictures(QPainter& painter) const;
    void paintLabels(QPainter& painter) const;
    void paintLabel(QPainter& painter, const ControlView& label) const;
    // Where the layer is at least that opaque, in device pixels, row by row.
    std::vector<QRect> coverage(int opacity) const;
    void scheduleShape();
    void updateShape();

    Sink sink_;
    Rect bounds_;
    StripView view_;  // as the core last presented it
    mutable std::map<std::string, std::unique_ptr<VectorPicture>> pictures_;
    QFont labelFont_;
    // The pictures and the label in device pixels, without the bar: with real alpha where it is
    // blended, else each pixel either opaque or empty. The frame is that with the bar drawn over it,
    // as the window shows it.
    QImage layer_;
    QImage frame_;
    qreal layerScale_ = 0;
    bool layerBlended_ = false;
    bool layerStale_ = true;
    // On Wayland, and on X inside it, the compositor always blends.
    bool alwaysBlended_ = false;
    std::unique_ptr<X11SelectionWatch> compositor_;
    std::optional<bool> argb_;
    bool shapePending_ = false;
    bool hand_ = false;
    // Where the window really stands, on X.
    std::unique_ptr<X11PlaceWatch> place_;
    bool placing_ = false;   // inside our own setGeometry
    bool placeTold_ = true;  // the window system tells where the window stands (not Wayland itself)
    bool ending_ = false;
    std::unique_ptr<X11Focus> focus_;
    std::uint32_t pressedAt_ = 0;  // the X server's time of the last press on the strip
    bool focused_ = false;         // the strip's window is the active one
};
