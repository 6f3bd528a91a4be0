#pragma once

#include <memory>
#include <string>

#include <QSystemTrayIcon>

#include "adapters/qt/status_notifier_item.h"
#include "adapters/qt/status_notifier_watch.h"
#include "adapters/qt/strip_widget.h"
#include "adapters/qt/x11_selection_watch.h"
#include "ports/notification_icon.h"

// The notification-area icon. Where a StatusNotifier host runs (KDE Plasma, GNOME's AppIndicator
// extension, most current panels, on X11 and on Wayland alike) the icon is a StatusNotifierItem
// of our own, with the menu exported for the host to show; otherwise, on X11, it docks in the
// XEmbed tray through Qt. What the pointer does on it comes back as icon events, a notification
// area that comes or goes as IconAreaChanged.
class QtNotificationIcon : public NotificationIcon {
public:
    QtNotificationIcon();
    ~QtNotificationIcon() override;

    void setSink(StripWidget::Sink sink) { sink_ = std::move(sink); }
    // The context menu's items, as the core gives them to the view: a host shows them itself.
    void setMenuItem(const MenuItemView& item);

    void show(const std::string& tooltip) override;
    void hide() override;
    bool inArea() override;

private:
    enum class Route { None, StatusNotifier, XEmbed };
    Route route() const;
    void apply();
    void keepRegistered();
    void areaChanged();
    QSystemTrayIcon& trayIcon();

    StripWidget::Sink sink_;
    bool shown_ = false;
    bool hostWasPresent_ = false;  // as the StatusNotifier watch last told
    QString tooltip_;
    std::unique_ptr<X11SelectionWatch> trayWatch_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<StatusNotifierWatch> hostWatch_;
    // Made only once the XEmbed tray is the way: Qt settles for good, when its first icon is made,
    // whether its icons go on the bus, and there they would stand beside our own.
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
};
