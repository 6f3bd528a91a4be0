#include "adapters/qt/qt_window_system.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QScreen>

#include "adapters/qt/pictures.h"
#include "adapters/qt/x11_window_state.h"

QMenu& QtWindowSystem::menu() {
    if (menu_) {
        return *menu_;
    }
    menu_ = std::make_unique<QMenu>();
    for (const auto& [id, item] : items_) {
        QAction* action = nullptr;
        if (item.caption == "-") {
            action = menu_->addSeparator();
        } else {
            action = menu_->addAction(QString::fromStdString(item.caption));
            if (!item.glyph.empty()) {
                action->setIcon(pictureIcon({QString::fromStdString(item.glyph)}));
            }
            action->setCheckable(item.checkable);
        }
        action->setData(static_cast<int>(id));
        actions_[id] = action;
        apply(item);
    }
    return *menu_;
}

void QtWindowSystem::apply(const MenuItemView& item) {
    const auto action = actions_.find(item.id);
    if (action == actions_.end()) {
        return;
    }
    action->second->setVisible(item.visible);
    action->second->setEnabled(item.enabled);
    if (action->second->isCheckable()) {
        action->second->setChecked(item.checked);
    }
}

void QtWindowSystem::setSink(StripWidget::Sink sink) {
    sink_ = sink;
    strip_.setSink(std::move(sink));
}

void QtWindowSystem::setTitle(const std::string& title) {
    strip_.setWindowTitle(QString::fromStdString(title));
}

void QtWindowSystem::setBounds(const Rect& bounds) {
    strip_.setBoundsFromCore(bounds);
}

void QtWindowSystem::setControl(const ControlView& control) {
    strip_.setControl(control);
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
    box.exec();
}

std::vector<Monitor> QtWindowSystem::monitors() {
    std::vector<Monitor> result;
    QList<QScreen*> screens = QGuiApplication::screens();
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

void QtWindowSystem::setMenuItem(const MenuItemView& item) {
    items_[item.id] = item;
    apply(item);
}

void QtWindowSystem::popupMenu(Point at) {
    // Runs modally; the chosen item's handler runs once the menu has gone.
    QAction* chosen = menu().exec(QPoint(at.x, at.y));
    if (chosen && sink_) {
        sink_(MenuChoice{static_cast<MenuItemId>(chosen->data().toInt())});
    }
}
