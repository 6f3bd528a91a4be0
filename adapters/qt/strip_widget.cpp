#include "adapters/qt/strip_widget.h"

#include <algorithm>

#include <QBitmap>
#include <QCloseEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include "adapters/qt/pictures.h"
#include "adapters/qt/platform_choice.h"
#include "adapters/qt/x11_window_state.h"

namespace {

// The colour key: pixels of exactly this blue are neither drawn nor take the pointer.
constexpr QRgb KeyColour = qRgb(0, 0, 255);

constexpr std::size_t index(ControlId id) {
    return static_cast<std::size_t>(id);
}

QRect toQRect(const Rect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

MouseButton toButton(Qt::MouseButton b) {
    switch (b) {
        case Qt::RightButton: return MouseButton::Right;
        case Qt::MiddleButton: return MouseButton::Middle;
        default: return MouseButton::Left;
    }
}

}  // namespace

// ---- StripWidget -------------------------------------------------------------------------------

StripWidget::StripWidget() {
    Qt::WindowFlags flags =
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    const bool xwayland = onXwayland();
    // A compositor's X window manager may place a managed window where it likes and ignore every
    // later move (weston's does); a window it does not manage stays where it is put, above the
    // managed ones.
    if (xwayland) {
        flags |= Qt::BypassWindowManagerHint;
    }
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_OpaquePaintEvent);
    seeThrough_ = xwayland || onWaylandItself();
    if (seeThrough_) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    setMouseTracking(true);
    setWindowIcon(pictureIcon({QStringLiteral("window-icon-16"), QStringLiteral("window-icon")}));
    pictures_ = {picture(QStringLiteral("volume-up")), picture(QStringLiteral("volume-down")),
                 picture(QStringLiteral("move-handle")), picture(QStringLiteral("close"))};
    labelFont_ = QFont(QStringLiteral("Times New Roman"));
    labelFont_.setPixelSize(11);
}

void StripWidget::setBoundsFromCore(const Rect& bounds) {
    const bool resized = bounds.width() != bounds_.width() || bounds.height() != bounds_.height();
    bounds_ = bounds;
    const QPoint to(bounds.left, bounds.top);
    if (isVisible() && to != pos()) {
        requested_.push_back(to);
        // A window system that never confirms cannot make the list grow without end.
        if (requested_.size() > 256) {
            requested_.pop_front();
        }
    }
    placing_ = true;
    setGeometry(toQRect(bounds));
    placing_ = false;
    if (resized) {
        scheduleShape();
    }
}

void StripWidget::setControl(const ControlView& view) {
    if (std::find(topmostFirst_.begin(), topmostFirst_.end(), view.id) == topmostFirst_.end()) {
        topmostFirst_.push_back(view.id);
    }
    ControlView& c = controls_[index(view.id)];
    const bool redraw = c.bounds != view.bounds || c.visible != view.visible || c.text != view.text;
    c = view;
    if (redraw) {
        update();
        scheduleShape();
    }
}

const ControlView& StripWidget::control(ControlId id) const {
    return controls_[index(id)];
}

const ControlView* StripWidget::controlAt(Point at) const {
    for (const ControlId id : topmostFirst_) {
        const ControlView& c = control(id);
        if (c.visible && c.bounds.contains(at)) {
            return &c;
        }
    }
    return nullptr;
}

void StripWidget::setBar(int minimum, int maximum, int position) {
    const int before = barFill();
    barMinimum_ = minimum;
    barMaximum_ = maximum;
    barPosition_ = position;
    // A change that moves the bar by less than a pixel draws nothing; the window's shape never
    // depends on the bar's position, so it stays as it is.
    if (barFill() != before && control(ControlId::LevelBar).visible) {
        update(barRect());
    }
}

void StripWidget::setBarMuted(bool muted) {
    if (muted != barMuted_) {
        barMuted_ = muted;
        if (control(ControlId::LevelBar).visible) {
            update(barRect());
        }
    }
}

QRect StripWidget::barRect() const {
    return toQRect(control(ControlId::LevelBar).bounds);
}

// Width in pixels of the bar's filled part, inside its 2-pixel frame.
int StripWidget::barFill() const {
    const long long inner = std::max(0, barRect().width() - 4);
    const long long range = static_cast<long long>(barMaximum_) - barMinimum_;
    if (range <= 0) {
        return 0;
    }
    return static_cast<int>((static_cast<long long>(barPosition_) - barMinimum_) * inner / range);
}

void StripWidget::paintBar(QPainter& p) const {
    const QRect r = barRect();
    // A sunken frame, a light trough and green segments, after the classic segmented bar.
    p.fillRect(r, QColor(0xF0, 0xF0, 0xF0));
    p.setPen(QColor(0xA0, 0xA0, 0xA0));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(0xFF, 0xFF, 0xFF));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    const QRect inner = r.adjusted(2, 2, -2, -2);
    const int fill = barFill();
    constexpr int segment = 6;
    constexpr int gap = 2;
    for (int x = 0; x < fill; x += segment + gap) {
        const int w = std::min(segment, fill - x);
        const QRect chunk(inner.left() + x, inner.top(), w, inner.height());
        // Muted, the fill goes grey: the level is kept, and nothing is heard.
        p.fillRect(chunk, barMuted_ ? QColor(0x98, 0x98, 0x98) : QColor(0x2C, 0xB0, 0x3C));
        p.fillRect(chunk.adjusted(0, 0, 0, -chunk.height() / 2),
                   barMuted_ ? QColor(0xC4, 0xC4, 0xC4) : QColor(0x6E, 0xD6, 0x7A));
    }
}

void StripWidget::paintStrip(QPainter& p, bool withBar) const {
    p.fillRect(QRect(0, 0, bounds_.width(), bounds_.height()), QColor(KeyColour));
    // In the order they were made, a later picture covering an earlier one.
    constexpr std::array<ControlId, 4> pictured{ControlId::VolumeUp, ControlId::VolumeDown,
                                                ControlId::MoveHandle, ControlId::ClosePicture};
    for (std::size_t i = 0; i < pictured.size(); ++i) {
        const ControlView& c = control(pictured[i]);
        if (c.visible) {
            p.drawPixmap(toQRect(c.bounds), pictures_[i]);
        }
    }
    const ControlView& label = control(ControlId::MiniLabel);
    if (label.visible) {
        p.setFont(labelFont_);
        p.setPen(Qt::black);
        p.drawText(toQRect(label.bounds), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(label.text));
    }
    if (withBar && control(ControlId::LevelBar).visible) {
        paintBar(p);
    }
}

void StripWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!seeThrough_) {
        paintStrip(p, true);
        return;
    }
    // The layout changed and the new shape is still to come: key the new look now.
    if (shapePending_ || keyed_.isNull()) {
        keyStrip(stripWithoutBar());
    }
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, keyed_);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (control(ControlId::LevelBar).visible) {
        paintBar(p);
    }
}

void StripWidget::scheduleShape() {
    // Several layout changes in one handler make one new shape.
    if (!shapePending_) {
        shapePending_ = true;
        QTimer::singleShot(0, this, [this] { updateShape(); });
    }
}

QImage StripWidget::stripWithoutBar() const {
    QImage image(std::max(1, bounds_.width()), std::max(1, bounds_.height()), QImage::Format_RGB32);
    QPainter p(&image);
    paintStrip(p, false);
    return image;
}

void StripWidget::keyStrip(const QImage& image) {
    keyed_ = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < keyed_.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(keyed_.scanLine(y));
        std::replace(row, row + keyed_.width(), QRgb(KeyColour), QRgb(0));
    }
}

void StripWidget::updateShape() {
    shapePending_ = false;
    if (bounds_.width() <= 0 || bounds_.height() <= 0) {
        return;
    }
    const QImage image = stripWithoutBar();
    if (seeThrough_) {
        keyStrip(image);
        update();
    }
    QRegion shape(QBitmap::fromImage(image.createMaskFromColor(KeyColour, Qt::MaskInColor)));
    if (control(ControlId::LevelBar).visible) {
        shape += barRect();
    }
    setMask(shape);
}

Point StripWidget::toStrip(const QMouseEvent* e) const {
    // Measured from where the core placed the strip, not from where the window system last said
    // it was: while dragging, the two differ until the move has gone through.
    const QPoint g = e->globalPosition().toPoint();
    return Point{g.x() - bounds_.left, g.y() - bounds_.top};
}

void StripWidget::mousePressEvent(QMouseEvent* e) {
    if (sink_) {
        sink_(MousePress{toStrip(e), toButton(e->button()), false});
    }
}

void StripWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (sink_) {
        sink_(MousePress{toStrip(e), toButton(e->button()), true});
    }
}

void StripWidget::mouseMoveEvent(QMouseEvent* e) {
    const Point at = toStrip(e);
    const ControlView* under = controlAt(at);
    const bool hand = under && under->pointer == PointerShape::Hand;
    if (hand != hand_) {
        hand_ = hand;
        setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    if (sink_) {
        sink_(MouseMove{at, e->buttons() != Qt::NoButton});
    }
}

void StripWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (sink_) {
        sink_(MouseRelease{toStrip(e), toButton(e->button())});
    }
}

// The window system says where the window now is. The confirmation of a place the core asked for
// is no news (and one of an earlier place, arriving while a drag goes on, is stale); any other
// place is a move someone else made: the window manager, the user through it, a screen change.
void StripWidget::moveEvent(QMoveEvent* e) {
    if (placing_) {
        return;
    }
    const QPoint at = e->pos();
    const auto own = std::find(requested_.begin(), requested_.end(), at);
    if (own != requested_.end()) {
        requested_.erase(requested_.begin(), own + 1);
        return;
    }
    requested_.clear();
    if (at == QPoint(bounds_.left, bounds_.top)) {
        return;
    }
    // The strip is there now, whatever the core makes of it: the pointer is measured from there.
    bounds_ = Rect::fromSize(at.x(), at.y(), bounds_.width(), bounds_.height());
    if (sink_) {
        sink_(WindowMoved{Point{at.x(), at.y()}});
    }
}

void StripWidget::closeEvent(QCloseEvent* e) {
    // Qt closes every window on its way out; the core has closed the strip by then.
    if (ending_) {
        e->accept();
        return;
    }
    // The core runs the close sequence and ends the loop when it completes.
    e->ignore();
    if (sink_) {
        sink_(CloseRequest{});
    }
}

bool StripWidget::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const QPoint g = help->globalPos();
        const ControlView* under = controlAt(Point{g.x() - bounds_.left, g.y() - bounds_.top});
        const QString text = under ? QString::fromStdString(under->tooltip) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(g, text, this);
        }
        return true;
    }
    return QWidget::event(e);
}
