#include "adapters/qt/qt_notification_icon.h"

#include <optional>

#include <QMetaObject>

#include "adapters/qt/pictures.h"

namespace {

// Qt tells activations, not raw pointer events: a trigger is the left press, the context request
// the right button's release.
std::optional<IconInput> inputOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger: return IconInput{IconGesture::Press, MouseButton::Left};
        case QSystemTrayIcon::DoubleClick: return IconInput{IconGesture::DoubleClick, MouseButton::Left};
        case QSystemTrayIcon::Context: return IconInput{IconGesture::Release, MouseButton::Right};
        case QSystemTrayIcon::MiddleClick: return IconInput{IconGesture::Press, MouseButton::Middle};
        default: return std::nullopt;
    }
}

}  // namespace

QtNotificationIcon::QtNotificationIcon() {
    icon_.setIcon(pictureIcon({QStringLiteral("volume-strip-16"), QStringLiteral("volume-strip-24"),
                               QStringLiteral("volume-strip-32"), QStringLiteral("volume-strip-48")}));
    // Qt docks the icon again by itself when a tray comes back; the core hears of it too, so
    // that a strip hidden to a tray that went away is never left out of reach.
    watch_ = std::make_unique<X11TrayWatch>([this] {
        if (sink_) {
            sink_(IconAreaChanged{});
        }
    });
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         const auto input = inputOf(reason);
                         if (!input || !sink_) {
                             return;
                         }
                         // Handled from the loop, once the tray's own mouse handling is done,
                         // so that a menu opened here sees the button already released.
                         QMetaObject::invokeMethod(
                             &icon_, [this, input] { sink_(*input); }, Qt::QueuedConnection);
                     });
}

void QtNotificationIcon::show(const std::string& tooltip) {
    icon_.setToolTip(QString::fromStdString(tooltip));
    icon_.show();
}

void QtNotificationIcon::hide() {
    icon_.hide();
}

bool QtNotificationIcon::inArea() {
    if (!icon_.isVisible()) {
        return false;
    }
    // On X our own watch knows at once when the tray goes; Qt's answer may lag behind it.
    return watch_->watching() ? watch_->trayPresent() : QSystemTrayIcon::isSystemTrayAvailable();
}
