#pragma once

#include <memory>

#include <QSystemTrayIcon>

#include "platform/events.h"
#include "platform/tray_service.h"
#include "platform/qt/strip_window.h"
#include "platform/qt/x11_tray_watch.h"

// The notification-area icon through Qt, which speaks both the XEmbed tray protocol and
// StatusNotifierItem. Its mouse actions come back as the icon messages the core dispatches on.
class QtTray : public TrayService {
public:
    QtTray();

    void setSink(StripWidget::Sink sink) { sink_ = std::move(sink); }

    void add(const TrayIconRecord& icon) override;
    void remove(const TrayIconRecord& icon) override;
    bool iconShown() override;

private:
    QSystemTrayIcon icon_;
    StripWidget::Sink sink_;
    std::unique_ptr<X11TrayWatch> watch_;
};
