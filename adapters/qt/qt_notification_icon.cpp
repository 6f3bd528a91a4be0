#include "platform/qt/qt_tray.h"

#include <QMetaObject>

namespace {

// Mouse messages as the icon's callback carries them.
constexpr std::uintptr_t LeftButtonDown = 0x201;
constexpr std::uintptr_t LeftButtonDoubleClick = 0x203;
constexpr std::uintptr_t RightButtonUp = 0x205;
constexpr std::uintptr_t MiddleButtonDown = 0x207;

std::uintptr_t mouseMessage(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger: return LeftButtonDown;
        case QSystemTrayIcon::DoubleClick: return LeftButtonDoubleClick;
        case QSystemTrayIcon::Context: return RightButtonUp;
        case QSystemTrayIcon::MiddleClick: return MiddleButtonDown;
        default: return 0;
    }
}

}  // namespace

QtTray::QtTray() {
    icon_.setIcon(pictureIcon({QStringLiteral("volume-strip-16"), QStringLiteral("volume-strip-24"),
                               QStringLiteral("volume-strip-32"), QStringLiteral("volume-strip-48")}));
    // Qt docks the icon again by itself when a tray comes back; the core hears of it too, so
    // that a strip hidden to a tray that went away is never left out of reach.
    watch_ = std::make_unique<X11TrayWatch>([this] {
        if (sink_) {
            sink_(TrayAreaChanged{});
        }
    });
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         const std::uintptr_t message = mouseMessage(reason);
                         if (message == 0 || !sink_) {
                             return;
                         }
                         // Handled from the loop, once the tray's own mouse handling is done,
                         // so that a menu opened here sees the button already released.
                         QMetaObject::invokeMethod(
                             &icon_,
                             [this, message] {
                                 sink_(IconMessage{1, message});
                             },
                             Qt::QueuedConnection);
                     });
}

void QtTray::add(const TrayIconRecord& record) {
    icon_.setToolTip(QString::fromStdString(record.tip));
    icon_.show();
}

void QtTray::remove(const TrayIconRecord&) {
    icon_.hide();
}

bool QtTray::iconShown() {
    if (!icon_.isVisible()) {
        return false;
    }
    // On X our own watch knows at once when the tray goes; Qt's answer may lag behind it.
    return watch_->watching() ? watch_->trayPresent() : QSystemTrayIcon::isSystemTrayAvailable();
}
