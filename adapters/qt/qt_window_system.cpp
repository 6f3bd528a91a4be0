#include "adapters/qt/qt_window_system.h"

#include <cstdio>
#include <optional>
#include <utility>

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QScreen>

#include "adapters/qt/pictures.h"
#include "adapters/qt/platform_choice.h"
#include "adapters/qt/x11_window_state.h"

QtWindowSystem::QtWindowSystem() {
    watchScreens();
    if (onWaylandItself()) {
        std::fprintf(stderr,
                     "volume-strip: on Wayland without an X server the compositor decides where the strip "
                     "stands and whether it stays on top\n");
    }
}

// Every screen that comes, goes or changes its size or work area is told to the core; queued, so
// that the core reads the screens after Qt has taken the whole change in.
void QtWindowSystem::watchScreens() {
    auto* app = qGuiApp;
    if (!app) {
        return;
    }
    const auto changed = [this] {
        if (sink_) {
            sink_(ScreensChanged{});
        }
    };
    const auto follow = [this, changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, &strip_, changed, Qt::QueuedConnection);
        QObject::connect(screen, &QScreen::availableGeometryChanged, &strip_, changed, Qt::QueuedConnection);
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        follow(screen);
    }
    QObject::connect(
        app, &QGuiApplication::screenAdded, &strip_,
        [follow, changed](QScreen* screen) {
            follow(screen);
            changed();
        },
        Qt::QueuedConnection);
    QObject::connect(app, &QGuiApplication::screenRemoved, &strip_, changed, Qt::QueuedConnection);
}

QMenu& QtWindowSystem::menu() {
    if (menu_) {
        return *menu_;
    }
    menu_ = std::make_unique<QMenu>();
    // An item that cannot be chosen says why, as its tooltip.
    menu_->setToolTipsVisible(true);
    for (const MenuItemView& item : items_) {
        QAction* action = nullptr;
        const QString caption = QString::fromStdString(item.caption);
        if (item.caption == "-") {
            action = menu_->addSeparator();
        } else if (item.id == MenuItemId::Outputs) {
            submenu_ = menu_->addMenu(caption);
            submenu_->setToolTipsVisible(true);
            action = submenu_->menuAction();
        } else {
            action = menu_->addAction(caption);
            action->setCheckable(item.checkable);
        }
        if (!item.glyph.empty()) {
            action->setIcon(pictureIcon({QString::fromStdString(item.glyph)}));
        }
        action->setData(static_cast<int>(item.id));
        actions_[item.id] = action;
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
    action->second->setToolTip(QString::fromStdString(item.hint));
    if (action->second->isCheckable()) {
        action->second->setChecked(item.checked);
    }
    if (item.id == MenuItemId::Outputs) {
        fillSubmenu(item);
    }
}

// One output is current: the choices are a group, drawn as such. While the menu runs they are left
// as they are, so that nothing the user is about to choose goes from under the pointer; the menu
// shows them afresh the next time it opens.
void QtWindowSystem::fillSubmenu(const MenuItemView& item) {
    if (!submenu_) {
        return;
    }
    if (menuOpen_) {
        submenuStale_ = true;
        return;
    }
    submenu_->clear();
    auto* group = new QActionGroup(submenu_);
    for (const MenuItemView& child : item.children) {
        QAction* choice = submenu_->addAction(QString::fromStdString(child.caption));
        choice->setData(static_cast<int>(child.id));
        choice->setProperty("key", QString::fromStdString(child.key));
        choice->setCheckable(child.checkable);
        choice->setChecked(child.checked);
        choice->setEnabled(child.enabled);
        choice->setToolTip(QString::fromStdString(child.hint));
        if (child.checkable) {
            group->addAction(choice);
        }
    }
}

void QtWindowSystem::setSink(StripWidget::Sink sink) {
    // Copied here before the move below empties the parameter: the strip's events and this class's
    // own go to the same sink.
    sink_ = sink;
    strip_.setSink(std::move(sink));
}

void QtWindowSystem::present(const StripView& view) {
    const QString title = QString::fromStdString(view.title);
    if (strip_.windowTitle() != title) {
        strip_.setWindowTitle(title);
    }
    strip_.present(view);
    // The menu is built from the first items; later ones change only the items' states.
    for (std::size_t i = 0; i < view.menu.size(); ++i) {
        const MenuItemView& item = view.menu[i];
        if (i < items_.size() && items_[i] == item) {
            continue;
        }
        apply(item);
        if (mirror_) {
            mirror_(item);
        }
    }
    items_ = view.menu;
}

void QtWindowSystem::setBounds(const Rect& bounds) {
    // The strip remembers places asked for this way, so that their confirmation is not reported
    // back as a move by the user.
    strip_.setBoundsFromCore(bounds);
}

void QtWindowSystem::setVisible(bool visible) {
    // The strip floats above every window, so on every workspace too.
    if (visible && !strip_.isVisible()) {
        keepOutOfTaskbar(strip_);
        keepOnEveryDesktop(strip_);
    }
    strip_.setVisible(visible);
}

void QtWindowSystem::bringToFront() {
    if (strip_.isMinimized()) {
        strip_.showNormal();
    }
    strip_.raise();
}

bool QtWindowSystem::isMinimised() {
    return strip_.isMinimized();
}

// The strip takes the keyboard itself, and remembers the window it came from.
void QtWindowSystem::takeFocus() {
    strip_.takeFocus();
}

void QtWindowSystem::giveFocusBack() {
    strip_.giveFocusBack();
}

// The strip is a tool window: it never has a taskbar entry to hide.
void QtWindowSystem::hideTaskbarButton() {}

// Also before the loop has started (a termination request while the start-up box is open): the
// entry then does not enter it.
void QtWindowSystem::quit() {
    // Set first, so that from here on showMessage() and popupMenu() open nothing modal that would
    // hold up the exit.
    quitting_ = true;
    strip_.setEnding();
    if (openBox_) {
        openBox_->done(QMessageBox::Ok);
    }
    // Closing the menu makes its exec() return no action, so popupMenu() sends no choice.
    if (menu_ && menu_->isVisible()) {
        menu_->close();
    }
    QCoreApplication::quit();
}

void QtWindowSystem::showMessage(const std::string& caption, const std::string& text, MessageKind kind) {
    if (quitting_) {
        reportError(text);
        return;
    }
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
    // The box lives on this stack frame; the QPointer turns null by itself when it is destroyed.
    openBox_ = &box;
    box.exec();
}

void QtWindowSystem::reportError(const std::string& text) {
    std::fprintf(stderr, "volume-strip: %s\n", text.c_str());
}

std::vector<Monitor> QtWindowSystem::monitors() {
    std::vector<Monitor> result;
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        // Puts the primary screen first and keeps the order of the others: A, B, C with C primary
        // becomes C, A, B.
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

void QtWindowSystem::mirrorMenuTo(std::function<void(const MenuItemView&)> mirror) {
    mirror_ = std::move(mirror);
    for (const MenuItemView& item : items_) {
        mirror_(item);
    }
}

void QtWindowSystem::popupMenu(Point at) {
    if (quitting_) {
        return;
    }
    // Runs modally; the chosen item's handler runs once the menu has gone.
    QMenu& shown = menu();
    menuOpen_ = true;
    const QAction* chosen = shown.exec(QPoint(at.x, at.y));
    menuOpen_ = false;
    // Read before the submenu is made afresh, which takes its items away.
    std::optional<MenuChoice> choice;
    if (chosen) {
        choice = MenuChoice{static_cast<MenuItemId>(chosen->data().toInt()),
                            chosen->property("key").toString().toStdString()};
    }
    if (std::exchange(submenuStale_, false)) {
        for (const MenuItemView& item : items_) {
            if (item.id == MenuItemId::Outputs) {
                fillSubmenu(item);
            }
        }
    }
    if (choice && sink_) {
        sink_(*choice);
    }
}
