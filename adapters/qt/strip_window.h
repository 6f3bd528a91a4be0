#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>

#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include "platform/events.h"
#include "platform/window_system.h"

// A picture of the program's own, by name. Read as PNG outright: asking Qt to guess the format
// would load every image plugin there is, which costs start time and memory for nothing.
QPixmap picture(const QString& name);
QIcon pictureIcon(std::initializer_list<QString> names);

// The strip as drawn on the desktop. It paints what the core last told it and hands every mouse
// action back as an event; hit testing, clicks and dragging are the core's.
class StripWidget : public QWidget {
public:
    using Sink = std::function<void(const Event&)>;
    using TooltipAt = std::function<QString(Point)>;
    using HandAt = std::function<bool(Point)>;

    StripWidget();

    void setSink(Sink sink) { sink_ = std::move(sink); }
    void setPointerHelp(TooltipAt tooltipAt, HandAt handAt);

    void setBoundsFromCore(const Rect& bounds);
    void setControl(ControlId id, const Rect& bounds, bool visible);
    void setBar(int minimum, int maximum, int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Control {
        Rect bounds;
        bool visible = false;
    };

    Point toStrip(const QMouseEvent* event) const;
    void paintStrip(QPainter& painter, bool withBar) const;
    void paintBar(QPainter& painter) const;
    QRect barRect() const;
    int barFill() const;
    void scheduleShape();
    void updateShape();

    Sink sink_;
    TooltipAt tooltipAt_;
    HandAt handAt_;
    Rect bounds_;
    std::array<Control, 6> controls_;
    int barMinimum_ = 0, barMaximum_ = 100, barPosition_ = 0;
    std::array<QPixmap, 4> pictures_;
    QFont labelFont_;
    bool shapePending_ = false;
    bool hand_ = false;
};

// The window system on Qt Widgets: the strip, its context menu and the program's message boxes.
class QtWindowSystem : public WindowSystem {
public:
    QtWindowSystem();

    StripWidget& strip() { return strip_; }
    void setSink(StripWidget::Sink sink);

    void setTitle(const std::string& title) override;
    void setBounds(const Rect& bounds) override;
    void setControl(ControlId control, const Rect& bounds, bool visible) override;
    void setBar(int minimum, int maximum, int position) override;
    void setVisible(bool visible) override;
    void bringToFront() override;
    bool isMinimised() override;
    void hideTaskbarButton() override;
    void quit() override;
    void showMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
    std::vector<Monitor> monitors() override;
    Point cursorPos() override;
    void setMenuItem(MenuItemId item, bool visible, bool enabled, bool checked) override;
    void popupMenu(Point at) override;

private:
    struct ItemState {
        bool visible = true;
        bool enabled = true;
        bool checked = false;
    };
    QMenu& menu();
    void apply(MenuItemId item);

    StripWidget strip_;
    StripWidget::Sink sink_;
    // Built when first opened, so that a start pays nothing for a menu it may never show.
    std::unique_ptr<QMenu> menu_;
    std::map<MenuItemId, QAction*> actions_;
    std::map<MenuItemId, ItemState> states_;
};
