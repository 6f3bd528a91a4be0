/*
 * Paints a frameless strip and its popup menu with Qt and turns what the user does to them into
 * events for one sink. Layout, bar and menu states come in through QtWindowSystem, which passes
 * the strip's share to StripWidget; that keeps the values, repaints, and rebuilds the window mask
 * when the layout changes. The same drawing routine serves both the screen and the mask, so the
 * outline follows the pictures and the label. Mouse positions travel to the sink relative to the
 * bounds last set, and nothing is sent until a sink is set.
 */
#include "platform/qt/strip_window.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QImageReader>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include "platform/qt/x11_window_state.h"
#include "tray/context_menu.h"

namespace {

// The colour key: pixels of exactly this blue are neither drawn nor take the pointer.
constexpr QRgb KeyColour = qRgb(0, 0, 255);

// The enum's values serve as slots in controls_, and paintStrip pairs the first slots with
// pictures_ by the same number, so reordering the enum would put pictures in the wrong places.
constexpr std::size_t index(ControlId id) {
    return static_cast<std::size_t>(id);
}

QRect toQRect(const Rect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

// Buttons other than right and middle, such as the side buttons, are reported as left.
MouseButton toButton(Qt::MouseButton b) {
    switch (b) {
        case Qt::RightButton: return MouseButton::Right;
        case Qt::MiddleButton: return MouseButton::Middle;
        default: return MouseButton::Left;
    }
}

}  // namespace

QPixmap picture(const QString& name) {
    QImageReader reader(QStringLiteral(":/%1.png").arg(name), "png");
    // With detection off, the reader goes by the format named above and does not guess from the
    // content.
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// Each name adds one more pixmap to the same icon, and QIcon picks the best fit for the size being
// drawn.
QIcon pictureIcon(std::initializer_list<QString> names) {
    QIcon icon;
    for (const QString& name : names) {
        icon.addPixmap(picture(name));
    }
    return icon;
}

// ---- StripWidget -------------------------------------------------------------------------------

StripWidget::StripWidget() {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Qt no longer clears the background before a paint, so paintStrip has to cover the whole
    // strip itself, which its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, and the hand cursor could not
    // follow a hovering pointer.
    setMouseTracking(true);
    setWindowIcon(pictureIcon({QStringLiteral("window-icon-16"), QStringLiteral("window-icon")}));
    pictures_ = {picture(QStringLiteral("image1")), picture(QStringLiteral("image2")),
                 picture(QStringLiteral("image3")), picture(QStringLiteral("image4"))};
    labelFont_ = QFont(QStringLiteral("Times New Roman"));
    // A size in pixels keeps the text in step with the layout, whatever the font resolution of the
    // desktop.
    labelFont_.setPixelSize(11);
}

void StripWidget::setPointerHelp(TooltipAt tooltipAt, HandAt handAt) {
    tooltipAt_ = std::move(tooltipAt);
    handAt_ = std::move(handAt);
}

void StripWidget::setBoundsFromCore(const Rect& bounds) {
    // Compared before bounds_ is overwritten. The mask is relative to the window, so a mere move
    // needs no new one.
    const bool resized = bounds.width() != bounds_.width() || bounds.height() != bounds_.height();
    bounds_ = bounds;
    setGeometry(toQRect(bounds));
    if (resized) {
        scheduleShape();
    }
}

void StripWidget::setControl(ControlId id, const Rect& bounds, bool visible) {
    Control& c = controls_[index(id)];
    if (c.bounds == bounds && c.visible == visible) {
        return;
    }
    c = Control{bounds, visible};
    update();
    scheduleShape();
}

void StripWidget::setBar(int minimum, int maximum, int position) {
    // Taken before the new values are stored, to compare with the fill after. With a bar 100 wide
    // and a range of 0 to 255, positions 128 and 129 both fill 48 pixels, so that step causes no
    // repaint.
    const int before = barFill();
    barMinimum_ = minimum;
    barMaximum_ = maximum;
    barPosition_ = position;
    // A change that moves the bar by less than a pixel draws nothing; the window's shape never
    // depends on the bar's position, so it stays as it is.
    if (barFill() != before && controls_[index(ControlId::VolBar)].visible) {
        update(barRect());
    }
}

QRect StripWidget::barRect() const {
    return toQRect(controls_[index(ControlId::VolBar)].bounds);
}

// Width in pixels of the bar's filled part, inside its 2-pixel frame.
int StripWidget::barFill() const {
    // The arithmetic is done in long long so that neither the range nor the product overflows int.
    // A bar narrower than its frame counts as having no inside.
    const long long inner = std::max(0, barRect().width() - 4);
    const long long range = static_cast<long long>(barMaximum_) - barMinimum_;
    // An empty or reversed range shows an empty bar, and the division below never meets a zero.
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
    // Light lines go last, so they win the two corners they share with the dark ones.
    p.setPen(QColor(0xFF, 0xFF, 0xFF));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    const QRect inner = r.adjusted(2, 2, -2, -2);
    const int fill = barFill();
    constexpr int segment = 6;
    constexpr int gap = 2;
    // The last segment is cut to what is left: a fill of 20 gives segments at 0, 8 and 16, which
    // are 6, 6 and 4 wide.
    for (int x = 0; x < fill; x += segment + gap) {
        const int w = std::min(segment, fill - x);
        const QRect chunk(inner.left() + x, inner.top(), w, inner.height());
        p.fillRect(chunk, QColor(0x2C, 0xB0, 0x3C));
        // The lighter band covers the upper half and takes the odd row: of 11 rows, 6 are light
        // and 5 stay dark.
        p.fillRect(chunk.adjusted(0, 0, 0, -chunk.height() / 2), QColor(0x6E, 0xD6, 0x7A));
    }
}

void StripWidget::paintStrip(QPainter& p, bool withBar) const {
    // Whatever still has the key colour after the drawing below is cut out of the window by
    // updateShape.
    p.fillRect(QRect(0, 0, bounds_.width(), bounds_.height()), QColor(KeyColour));
    // Pictures are drawn in slot order, a later one over an earlier one, each stretched to its
    // control's bounds.
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
        if (controls_[i].visible) {
            const Rect& b = controls_[i].bounds;
            p.drawPixmap(QRect(b.left, b.top, b.width(), b.height()), pictures_[i]);
        }
    }
    const Control& label = controls_[index(ControlId::Label1)];
    if (label.visible) {
        p.setFont(labelFont_);
        p.setPen(Qt::black);
        p.drawText(toQRect(label.bounds), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Брімзек"));
    }
    if (withBar && controls_[index(ControlId::VolBar)].visible) {
        paintBar(p);
    }
}

void StripWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintStrip(p, true);
}

void StripWidget::scheduleShape() {
    // Several layout changes in one handler make one new shape.
    if (!shapePending_) {
        shapePending_ = true;
        // A zero timer fires once control is back in the event loop, after the current handler has
        // made its changes. Passing this as context drops the call if the widget is destroyed
        // first.
        QTimer::singleShot(0, this, [this] { updateShape(); });
    }
}

void StripWidget::updateShape() {
    shapePending_ = false;
    // There is nothing to shape yet; the change to a real size schedules another run.
    if (bounds_.width() <= 0 || bounds_.height() <= 0) {
        return;
    }
    QImage image(bounds_.width(), bounds_.height(), QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is read for the mask.
        QPainter p(&image);
        paintStrip(p, false);
    }
    // Pixels equal to the key colour stay out of the region and the rest form the window. The
    // comparison is exact, so the image must be filled with the very same colour.
    QRegion shape(QBitmap::fromImage(image.createMaskFromColor(KeyColour, Qt::MaskInColor)));
    // The bar was left out of the image; its full rectangle is added instead, so the unfilled part
    // belongs to the window too.
    if (controls_[index(ControlId::VolBar)].visible) {
        shape += barRect();
    }
    setMask(shape);
}

Point StripWidget::toStrip(const QMouseEvent* e) const {
    // Measured from where the core placed the strip, not from where the window system last said
    // it was: while dragging, the two differ until the move has gone through.
    const QPoint g = e->globalPosition().toPoint();
    // With the strip placed at left 100, a pointer at x 130 on the desktop is at 30 on the strip.
    return Point{g.x() - bounds_.left, g.y() - bounds_.top};
}

void StripWidget::mousePressEvent(QMouseEvent* e) {
    if (sink_) {
        sink_(MousePress{toStrip(e), toButton(e->button()), false});
    }
}

// Qt delivers the second press of a double click here and not to mousePressEvent, so it is passed
// on as a press with the flag set.
void StripWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (sink_) {
        sink_(MousePress{toStrip(e), toButton(e->button()), true});
    }
}

void StripWidget::mouseMoveEvent(QMouseEvent* e) {
    const Point at = toStrip(e);
    const bool hand = handAt_ && handAt_(at);
    // The cursor is touched only when the answer changes, not on every move.
    if (hand != hand_) {
        hand_ = hand;
        setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    if (sink_) {
        // On a move, button() is always NoButton; the held ones are in buttons().
        sink_(MouseMove{at, e->buttons() != Qt::NoButton});
    }
}

void StripWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (sink_) {
        sink_(MouseRelease{toStrip(e), toButton(e->button())});
    }
}

void StripWidget::closeEvent(QCloseEvent* e) {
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
        const QString text =
            tooltipAt_ ? tooltipAt_(Point{g.x() - bounds_.left, g.y() - bounds_.top}) : QString();
        // An empty text also removes a tip still showing from another spot on the strip.
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(g, text, this);
        }
        return true;
    }
    return QWidget::event(e);
}

// ---- QtWindowSystem ----------------------------------------------------------------------------

QtWindowSystem::QtWindowSystem() = default;

// The menu is built on first use and then kept. States set before that wait in states_, and the
// apply call in the loop brings each new action up to date.
QMenu& QtWindowSystem::menu() {
    if (menu_) {
        return *menu_;
    }
    menu_ = std::make_unique<QMenu>();
    const ContextMenu model;
    for (const MenuItem& item : model.items()) {
        QAction* action = nullptr;
        if (item.caption == "-") {
            action = menu_->addSeparator();
        } else {
            action = menu_->addAction(
                QString::fromUtf8(item.caption.data(), static_cast<qsizetype>(item.caption.size())));
            if (!item.glyph.empty()) {
                action->setIcon(pictureIcon(
                    {QString::fromUtf8(item.glyph.data(), static_cast<qsizetype>(item.glyph.size()))}));
            }
            // This has to come before apply, which sets the check mark only on checkable actions.
            action->setCheckable(item.id == MenuItemId::N4);
        }
        // The id rides along as an int, and popupMenu turns it back into a MenuItemId.
        action->setData(static_cast<int>(item.id));
        actions_[item.id] = action;
        apply(item.id);
    }
    return *menu_;
}

// Does nothing until both the action and its state exist, so setMenuItem and menu() may come in
// either order.
void QtWindowSystem::apply(MenuItemId item) {
    const auto action = actions_.find(item);
    const auto state = states_.find(item);
    if (action == actions_.end() || state == states_.end()) {
        return;
    }
    action->second->setVisible(state->second.visible);
    action->second->setEnabled(state->second.enabled);
    if (action->second->isCheckable()) {
        action->second->setChecked(state->second.checked);
    }
}

void QtWindowSystem::setSink(StripWidget::Sink sink) {
    // One copy stays here for menu choices; the strip gets its own for mouse and close events.
    sink_ = sink;
    strip_.setSink(std::move(sink));
}

void QtWindowSystem::setTitle(const std::string& title) {
    strip_.setWindowTitle(QString::fromStdString(title));
}

void QtWindowSystem::setBounds(const Rect& bounds) {
    strip_.setBoundsFromCore(bounds);
}

void QtWindowSystem::setControl(ControlId control, const Rect& bounds, bool visible) {
    strip_.setControl(control, bounds, visible);
}

void QtWindowSystem::setBar(int minimum, int maximum, int position) {
    strip_.setBar(minimum, maximum, position);
}

void QtWindowSystem::setVisible(bool visible) {
    if (visible && !strip_.isVisible()) {
        keepOutOfTaskbar(strip_);
    }
    strip_.setVisible(visible);
}

void QtWindowSystem::bringToFront() {
    strip_.raise();
}

bool QtWindowSystem::isMinimised() {
    return strip_.isMinimized();
}

// The strip is a tool window: it never has a taskbar entry to hide.
void QtWindowSystem::hideTaskbarButton() {}

void QtWindowSystem::quit() {
    QCoreApplication::quit();
}

void QtWindowSystem::showMessage(const std::string& caption, const std::string& text, MessageKind kind) {
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
    // Blocks until the box is dismissed, but in a nested event loop, so timers and other events
    // still run meanwhile.
    box.exec();
}

std::vector<Monitor> QtWindowSystem::monitors() {
    std::vector<Monitor> result;
    QList<QScreen*> screens = QGuiApplication::screens();
    // The primary screen is moved to the front: screens A and B with B primary come out as B, A.
    // Without a primary, Qt's order stands.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    for (QScreen* s : screens) {
        const QRect g = s->geometry();
        const QRect a = s->availableGeometry();
        result.push_back(Monitor{Rect::fromSize(g.x(), g.y(), g.width(), g.height()),
                                 Rect::fromSize(a.x(), a.y(), a.width(), a.height())});
    }
    return result;
}

Point QtWindowSystem::cursorPos() {
    const QPoint p = QCursor::pos();
    return Point{p.x(), p.y()};
}

void QtWindowSystem::setMenuItem(MenuItemId item, bool visible, bool enabled, bool checked) {
    states_[item] = ItemState{visible, enabled, checked};
    apply(item);
}

void QtWindowSystem::popupMenu(Point at) {
    // Runs modally; the chosen item's handler runs once the menu has gone.
    QAction* chosen = menu().exec(QPoint(at.x, at.y));
    // exec returns null when the menu is dismissed without a choice, and then no event is sent.
    if (chosen && sink_) {
        sink_(MenuChoice{static_cast<MenuItemId>(chosen->data().toInt())});
    }
}
