#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include "adapters/qt/strip_widget.h"
#include "ports/window_system.h"

// The window system on Qt Widgets: the strip, its context menu and the program's message boxes.
class QtWindowSystem : public WindowSystem {
public:
    QtWindowSystem();

    StripWidget& strip() { return strip_; }
    void setSink(StripWidget::Sink sink);
    // Hands every menu item, now and whenever one changes, to another view of the same menu (the
    // one a StatusNotifier host shows).
    void mirrorMenuTo(std::function<void(const MenuItemView&)> mirror);

    void present(const StripView& view) override;
    void setBounds(const Rect& bounds) override;
    void setVisible(bool visible) override;
    void bringToFront() override;
    bool isMinimised() override;
    void takeFocus() override;
    void giveFocusBack() override;
    void hideTaskbarButton() override;
    void quit() override;
    void showMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
    void reportError(const std::string& text) override;
    std::vector<Monitor> monitors() override;
    Point cursorPos() override;
    void popupMenu(Point at) override;

private:
    QMenu& menu();
    void apply(const MenuItemView& item);
    // The submenu's items, made afresh: outputs come and go.
    void fillSubmenu(const MenuItemView& item);
    void watchScreens();

    StripWidget strip_;
    StripWidget::Sink sink_;
    // Built when first opened, so that a start pays nothing for a menu it may never show.
    std::unique_ptr<QMenu> menu_;
    std::map<MenuItemId, QAction*> actions_;
    QMenu* submenu_ = nullptr;         // the outputs', owned by its item's action
    std::vector<MenuItemView> items_;  // as last presented, in menu order
    bool menuOpen_ = false;            // the menu runs: its items stay until it closes
    bool submenuStale_ = false;        // the outputs changed while it ran
    std::function<void(const MenuItemView&)> mirror_;
    QPointer<QMessageBox> openBox_;  // the modal box being shown, if any
    bool quitting_ = false;
};
