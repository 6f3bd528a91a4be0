#include "adapters/qt/strip_widget.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <QCloseEvent>
#include <QCursor>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QRegion>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include "adapters/qt/bar_painting.h"
#include "adapters/qt/key_press.h"
#include "adapters/qt/pictures.h"
#include "adapters/qt/platform_choice.h"
#include "adapters/qt/strip_accessibility.h"
#include "adapters/qt/wheel_turn.h"
#include "adapters/qt/x11_focus.h"
#include "adapters/qt/x11_place_watch.h"
#include "adapters/qt/x11_see_through.h"
#include "adapters/qt/x11_selection_watch.h"
#include "adapters/qt/x11_window_state.h"

namespace {

// A pixel at least this opaque belongs to the strip: it is drawn and takes the pointer.
constexpr int Covered = 128;
// A pixel of the label's text at least this covered is drawn as ink where nothing blends.
constexpr int Inked = 80;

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
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    placeTold_ = !onWaylandItself();
    // On X the window asks for no input: the window manager then gives it the keyboard neither
    // when it is mapped nor on a click (a click on a picture leaves the focus where the user was
    // typing), and the strip takes the focus itself when the core says so. On Wayland itself the
    // compositor alone gives the keyboard.
    if (placeTold_) {
        flags |= Qt::WindowDoesNotAcceptFocus;
        focus_ = std::make_unique<X11Focus>(*this);
    }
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
    // A window with an alpha channel (on X a 32-bit visual) whether a compositor runs or not: one
    // may start or stop while the strip is up, and the same window serves both ways.
    setAttribute(Qt::WA_TranslucentBackground);
    alwaysBlended_ = xwayland || !placeTold_;
    if (placeTold_) {
        place_ = std::make_unique<X11PlaceWatch>(*this, [this](QPoint at) { placed(at); });
    }
    if (!alwaysBlended_) {
        compositor_ = std::make_unique<X11SelectionWatch>("_NET_WM_CM_S", [this] { compositorChanged(); });
    }
    setMouseTracking(true);
    // M mutes on any layout: a shortcut is matched by the key's Latin letter too, where the layout
    // in use gives another one there ("ь" on the Ukrainian layout).
    auto* mute = new QShortcut(QKeySequence(Qt::Key_M), this);
    QObject::connect(mute, &QShortcut::activated, this, [this] {
        if (sink_) {
            sink_(KeyPress{Key::M, 0, false});
        }
    });
    setWindowIcon(pictureIcon({QStringLiteral("window-icon-16"), QStringLiteral("window-icon")}));
    labelFont_ = QFont(QStringLiteral("Times New Roman"));
    labelFont_.setPixelSize(11);
}

StripWidget::~StripWidget() = default;

void StripWidget::setBoundsFromCore(const Rect& bounds) {
    const bool resized = bounds.width() != bounds_.width() || bounds.height() != bounds_.height();
    bounds_ = bounds;
    if (resized) {
        layerStale_ = true;
    }
    // The window manager is still to answer: the place is asked once it has.
    if (isVisible() && place_) {
        place_->sign();
    }
    placing_ = true;
    setGeometry(toQRect(bounds));
    placing_ = false;
    if (resized) {
        scheduleShape();
    }
}

void StripWidget::present(const StripView& view) {
    const qreal at = scale();
    const int fillBefore = barFill(barRect(), view_.bar, at);
    const bool barBefore = bar() && bar()->visible;
    const BarView before = view_.bar;
    // The layer holds the pictures and the label: only they make it stale.
    const auto drawn = [](const StripView& v) {
        std::vector<ControlView> controls = v.controls;
        for (ControlView& c : controls) {
            c.tooltip.clear();
            c.pointer = PointerShape::Arrow;
        }
        return controls;
    };
    const bool redraw = drawn(view) != drawn(view_);
    // Only what a screen reader hears of needs the view before.
    if (screenReadersListen()) {
        const StripView previous = std::exchange(view_, view);
        announceChanges(*this, previous, view_);
    } else {
        view_ = view;
    }
    if (redraw) {
        layerStale_ = true;
        update();
        scheduleShape();
    } else if (barBefore &&
               (barFill(barRect(), view_.bar, at) != fillBefore || view_.bar.muted != before.muted)) {
        // A change that moves the bar by less than a pixel draws nothing; the window's shape never
        // depends on the bar's position, so it stays as it is.
        update(barRect().adjusted(-1, -1, 1, 1));
    }
}

const ControlView* StripWidget::bar() const {
    return view_.control(ControlId::LevelBar);
}

VectorPicture& StripWidget::picture(const std::string& name) const {
    auto& p = pictures_[name];
    if (!p) {
        p = std::make_unique<VectorPicture>(QString::fromStdString(name));
    }
    return *p;
}

QRect StripWidget::barRect() const {
    return bar() ? toQRect(bar()->bounds) : QRect();
}

qreal StripWidget::scale() const {
    return devicePixelRatioF();
}

// In the layout's units; the painter scales to the device.
void StripWidget::paintPictures(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Bottom first: a picture higher in the stack covers the ones under it.
    for (auto c = view_.controls.rbegin(); c != view_.controls.rend(); ++c) {
        if (c->visible && !c->picture.empty()) {
            picture(c->picture).draw(p, QRectF(toQRect(c->bounds)));
        }
    }
}

void StripWidget::paintLabels(QPainter& p) const {
    for (const ControlView& c : view_.controls) {
        if (c.visible && c.kind == ControlKind::Label) {
            paintLabel(p, c);
        }
    }
}

void StripWidget::paintLabel(QPainter& p, const ControlView& label) const {
    const QString text = QString::fromStdString(label.text);
    const QRectF place(toQRect(label.bounds));
    // The text fits its place with a pixel to spare before the picture beside it, narrowed when
    // the font at hand runs wider.
    QFont font = labelFont_;
    const qreal wide = QFontMetricsF(font).horizontalAdvance(text);
    const qreal room = place.width() - 1;
    if (wide > room) {
        font.setStretch(std::max(1, static_cast<int>(100 * room / wide)));
    }
    // Glyphs kept to the pixel grid only vertically: narrowed, they still keep even spaces.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(place, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

bool StripWidget::argbWindow() {
    if (!argb_) {
        argb_ = x11WindowHasAlpha(*this);
    }
    return *argb_;
}

bool StripWidget::blended() {
    if (alwaysBlended_) {
        return true;
    }
    return compositor_ && compositor_->ownerPresent() && argbWindow();
}

void StripWidget::compositorChanged() {
    layerStale_ = true;
    update();
    scheduleShape();
}

void StripWidget::updateLayer() {
    const qreal at = scale();
    const bool blend = blended();
    if (!layerStale_ && at == layerScale_ && blend == layerBlended_ && !layer_.isNull()) {
        return;
    }
    layerStale_ = false;
    layerScale_ = at;
    layerBlended_ = blend;
    const QSize size(std::max(1, static_cast<int>(std::ceil(bounds_.width() * at))),
                     std::max(1, static_cast<int>(std::ceil(bounds_.height() * at))));
    layer_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    layer_.fill(Qt::transparent);
    const bool label = std::any_of(view_.controls.begin(), view_.controls.end(), [](const ControlView& c) {
        return c.visible && c.kind == ControlKind::Label;
    });
    {
        QPainter p(&layer_);
        p.scale(at, at);
        paintPictures(p);
        if (blend && label) {
            paintLabels(p);
        }
    }
    if (!blend) {
        // Nothing blends the window with what lies beneath: a pixel at least half covered is
        // drawn at full strength in its own colour, the others are left out of the window.
        for (int y = 0; y < layer_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(layer_.scanLine(y));
            for (int x = 0; x < layer_.width(); ++x) {
                row[x] = qAlpha(row[x]) >= Covered ? (qUnpremultiply(row[x]) | 0xFF000000u) : 0u;
            }
        }
        // The label's glyphs likewise, solid black: their strokes are thin, so a pixel a third
        // covered is ink already, or the serifs and the thin strokes would fall away.
        if (label) {
            QImage glyphs(size, QImage::Format_ARGB32_Premultiplied);
            glyphs.fill(Qt::transparent);
            {
                QPainter p(&glyphs);
                p.scale(at, at);
                paintLabels(p);
            }
            for (int y = 0; y < layer_.height(); ++y) {
                const auto* ink = reinterpret_cast<const QRgb*>(glyphs.constScanLine(y));
                auto* row = reinterpret_cast<QRgb*>(layer_.scanLine(y));
                for (int x = 0; x < layer_.width(); ++x) {
                    if (qAlpha(ink[x]) >= Inked) {
                        row[x] = qRgb(0, 0, 0);
                    }
                }
            }
        }
    }
    frame_ = layer_;
    // The shape follows what is drawn.
    scheduleShape();
}

void StripWidget::paintEvent(QPaintEvent*) {
    updateLayer();
    // A new look is shown in its new shape, never in the old one.
    if (shapePending_) {
        updateShape();
    }
    if (bar() && bar()->visible) {
        QPainter onFrame(&frame_);
        paintBar(onFrame, barRect(), view_.bar, layerScale_);
        if (focused_) {
            paintFocusMark(onFrame, barRect(), layerScale_);
        }
    }
    // Shown pixel for pixel: an image of the device's resolution, placed at the window's origin.
    QImage shown(frame_.bits(), frame_.width(), frame_.height(), frame_.bytesPerLine(), frame_.format());
    shown.setDevicePixelRatio(layerScale_);
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), shown);
}

void StripWidget::scheduleShape() {
    // Several layout changes in one handler make one new shape.
    if (!shapePending_) {
        shapePending_ = true;
        QTimer::singleShot(0, this, [this] {
            if (shapePending_) {
                updateShape();
            }
        });
    }
}

std::vector<QRect> StripWidget::coverage(int opacity) const {
    std::vector<QRect> runs;
    for (int y = 0; y < layer_.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(layer_.constScanLine(y));
        for (int x = 0; x < layer_.width();) {
            if (qAlpha(row[x]) < opacity) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < layer_.width() && qAlpha(row[x]) >= opacity) {
                ++x;
            }
            runs.emplace_back(from, y, x - from, 1);
        }
    }
    return runs;
}

void StripWidget::updateShape() {
    if (bounds_.width() <= 0 || bounds_.height() <= 0) {
        shapePending_ = false;
        return;
    }
    updateLayer();
    shapePending_ = false;
    // What is drawn takes the pointer: the pictures' pixels at least half covered, the label's
    // ink, and the bar, which covers its whole place.
    std::vector<QRect> input = coverage(Covered);
    // Blended, the window shows every pixel with anything of the strip in it; else exactly those.
    // Outside that the window is not there at all, for the window manager's frame around it too.
    std::vector<QRect> shown = layerBlended_ ? coverage(1) : input;
    if (bar() && bar()->visible) {
        input.push_back(toDevice(barRect(), layerScale_));
        shown.push_back(input.back());
    }
    if (x11SetShape(*this, shown, input)) {
        return;
    }
    // Elsewhere (Wayland) the mask, in the layout's units, is both: Qt draws nothing outside it.
    QRegion mask;
    for (const QRect& r : shown) {
        mask += QRect(QPoint(static_cast<int>(std::floor(r.left() / layerScale_)),
                             static_cast<int>(std::floor(r.top() / layerScale_))),
                      QPoint(static_cast<int>(std::ceil((r.right() + 1) / layerScale_)) - 1,
                             static_cast<int>(std::ceil((r.bottom() + 1) / layerScale_)) - 1));
    }
    setMask(mask);
}

Point StripWidget::toStrip(const QMouseEvent* e) const {
    // Measured from where the core placed the strip, not from where the window system last said
    // it was: while dragging, the two differ until the move has gone through.
    const QPoint g = e->globalPosition().toPoint();
    return Point{g.x() - bounds_.left, g.y() - bounds_.top};
}

void StripWidget::mousePressEvent(QMouseEvent* e) {
    // On X an event's time is the server's: the focus taken for this press is dated by it.
    pressedAt_ = static_cast<std::uint32_t>(e->timestamp());
    // The strip's own drag asks for places faster than the window manager answers: the place is
    // asked once the buttons are up.
    if (place_) {
        place_->hold(true);
    }
    if (sink_) {
        sink_(MousePress{toStrip(e), toButton(e->button()), false});
    }
}

void StripWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    pressedAt_ = static_cast<std::uint32_t>(e->timestamp());
    if (sink_) {
        sink_(MousePress{toStrip(e), toButton(e->button()), true});
    }
}

void StripWidget::mouseMoveEvent(QMouseEvent* e) {
    const Point at = toStrip(e);
    const ControlView* under = controlAt(view_.controls, at);
    const bool hand = under && under->pointer == PointerShape::Hand;
    if (hand != hand_) {
        hand_ = hand;
        setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // A release the strip never saw (the pointer taken away mid-press) holds the place no longer.
    if (place_ && e->buttons() == Qt::NoButton) {
        place_->hold(false);
    }
    if (sink_) {
        sink_(MouseMove{at, e->buttons() != Qt::NoButton});
    }
}

void StripWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (sink_) {
        sink_(MouseRelease{toStrip(e), toButton(e->button())});
    }
    if (place_ && e->buttons() == Qt::NoButton) {
        place_->hold(false);
    }
}

void StripWidget::wheelEvent(QWheelEvent* e) {
    e->accept();
    const int turn = wheelTurnOf(*e);
    if (turn != 0 && sink_) {
        const QPoint g = e->globalPosition().toPoint();
        sink_(MouseWheel{Point{g.x() - bounds_.left, g.y() - bounds_.top}, turn});
    }
}

void StripWidget::keyPressEvent(QKeyEvent* e) {
    const std::optional<KeyPress> press = keyPressOf(*e);
    if (!press) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    if (sink_) {
        sink_(*press);
    }
}

void StripWidget::takeFocus(bool atPress) {
    if (focus_) {
        focus_->take(atPress ? pressedAt_ : 0);
    } else if (QWindow* window = windowHandle()) {
        // Wayland: a compositor that lets programs ask gives it; most give it on the click anyway.
        window->requestActivate();
    }
}

// Wayland has no way for a program to hand the keyboard to another's window.
void StripWidget::giveFocusBack() {
    if (focus_) {
        focus_->giveBack();
    }
}

void StripWidget::setVisible(bool visible) {
    if (!visible && focused_) {
        giveFocusBack();
    }
    QWidget::setVisible(visible);
}

// A screen reader's request is answered first: what the press does (a box, the strip closing) runs
// from the loop afterwards, never inside the reader's call.
void StripWidget::activate(ControlId control) {
    QMetaObject::invokeMethod(
        this,
        [this, control] {
            if (sink_) {
                sink_(ControlActivated{control});
            }
        },
        Qt::QueuedConnection);
}

void StripWidget::clickAt(Point at) {
    QMetaObject::invokeMethod(
        this,
        [this, at] {
            if (sink_) {
                sink_(MousePress{at, MouseButton::Left, false});
                sink_(MouseRelease{at, MouseButton::Left});
            }
        },
        Qt::QueuedConnection);
}

void StripWidget::focusChanged() {
    const bool focused = isActiveWindow();
    if (focused == focused_) {
        return;
    }
    focused_ = focused;
    if (bar() && bar()->visible) {
        update(barRect());
    }
    announceFocus(*this, focused_);
}

// Qt's word on where the window is may be one the window system never confirmed (a place the
// window held for an instant while it was mapped, or the echo of a move asked for earlier): it is
// only a sign that the place may have changed.
void StripWidget::moveEvent(QMoveEvent*) {
    // On Wayland itself a window is never told where it stands: what Qt reports there is no place
    // anyone chose, and taking it would save it over the place the user left the strip at.
    if (placing_ || !placeTold_ || !place_) {
        return;
    }
    place_->sign();
}

// Wherever the strip asked to be, it is where the window is: a window manager's correction is
// taken, and so is a move anyone else made (the window manager, the user through it, a screen
// change).
void StripWidget::placed(QPoint at) {
    if (at == QPoint(bounds_.left, bounds_.top)) {
        return;
    }
    // The pointer is measured from there, whatever the core makes of it.
    bounds_ = Rect::fromSize(at.x(), at.y(), bounds_.width(), bounds_.height());
    if (sink_) {
        sink_(WindowMoved{Point{at.x(), at.y()}});
    }
}

void StripWidget::changeEvent(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange && sink_) {
        sink_(WindowMinimised{isMinimized()});
    }
    QWidget::changeEvent(e);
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
    if (e->type() == QEvent::WinIdChange) {
        // A new native window: its visual is asked anew, and it gets the shape.
        argb_.reset();
        layerStale_ = true;
        scheduleShape();
    }
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate) {
        focusChanged();
    }
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const QPoint g = help->globalPos();
        const ControlView* under =
            controlAt(view_.controls, Point{g.x() - bounds_.left, g.y() - bounds_.top});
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
