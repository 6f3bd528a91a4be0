#pragma once

#include <memory>

#include <QSystemTrayIcon>

#include "adapters/qt/strip_widget.h"
#include "adapters/qt/x11_tray_watch.h"
#include "ports/notification_icon.h"

// The notification-area icon through Qt, which speaks both the XEmbed tray protocol and
// StatusNotifierItem. What the pointer does on it comes back as icon events.
class QtNotificationIcon : public NotificationIcon {
public:
    QtNotificationIcon();

    void setSink(StripWidget::Sink sink) { sink_ = std::move(sink); }

    void show(const std::string& tooltip) override;
    void hide() override;
    bool inArea() override;

private:
    QSystemTrayIcon icon_;
    StripWidget::Sink sink_;
    std::unique_ptr<X11TrayWatch> watch_;
};
