#include "adapters/qt/qt_notification_icon.h"

#include <functional>
#include <optional>
#include <utility>

#include <QEvent>
#include <QMetaObject>
#include <QWheelEvent>

#include "adapters/qt/pictures.h"
#include "adapters/qt/wheel_turn.h"

namespace {

// The icon docked in an XEmbed tray. Qt has no signal for the wheel there: its tray widget hands
// each wheel event over to the icon object itself, which takes it here.
class DockedIcon : public QSystemTrayIcon {
public:
    explicit DockedIcon(std::function<void(int)> onWheel) : onWheel_(std::move(onWheel)) {}

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Wheel) {
            onWheel_(wheelTurnOf(*static_cast<QWheelEvent*>(e)));
            return true;
        }
        return QSystemTrayIcon::event(e);
    }

private:
    std::function<void(int)> onWheel_;
};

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
    const auto sink = [this](const Event& e) {
        if (sink_) {
            sink_(e);
        }
    };
    // Qt docks the icon again by itself when an XEmbed tray comes back; the core hears of it too,
    // so that a strip hidden to a tray that went away is never left out of reach.
    trayWatch_ = std::make_unique<X11SelectionWatch>("_NET_SYSTEM_TRAY_S", [this] { areaChanged(); });
    // Once the watcher has answered a registration, its word on the items it holds is asked
    // afresh: that word, not the answer, tells whether it has kept the icon.
    item_ = std::make_unique<StatusNotifierItem>(sink, [this] { hostWatch_->refresh(); });
    hostWatch_ = std::make_unique<StatusNotifierWatch>([this] { areaChanged(); },
                                                       [this] { item_->registerWithWatcher(); });
}

QtNotificationIcon::~QtNotificationIcon() = default;

QSystemTrayIcon& QtNotificationIcon::trayIcon() {
    if (trayIcon_) {
        return *trayIcon_;
    }
    trayIcon_ = std::make_unique<DockedIcon>([this](int turn) {
        if (sink_) {
            sink_(IconInput{IconGesture::Wheel, MouseButton::Left, turn});
        }
    });
    trayIcon_->setIcon(pictureIcon({QStringLiteral("volume-strip-16"), QStringLiteral("volume-strip-24"),
                                    QStringLiteral("volume-strip-32"), QStringLiteral("volume-strip-48")}));
    QObject::connect(trayIcon_.get(), &QSystemTrayIcon::activated, trayIcon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         const auto input = inputOf(reason);
                         if (!input || !sink_) {
                             return;
                         }
                         // Handled from the loop, once the tray's own mouse handling is done,
                         // so that a menu opened here sees the button already released.
                         QMetaObject::invokeMethod(
                             trayIcon_.get(), [this, input] { sink_(*input); }, Qt::QueuedConnection);
                     });
    return *trayIcon_;
}

// A StatusNotifier host, where one runs, as Qt itself prefers it; else the XEmbed tray on X11,
// once the bus has said that no host runs (and so Qt's icon goes there too).
QtNotificationIcon::Route QtNotificationIcon::route() const {
    if (hostWatch_->hostPresent()) {
        return Route::StatusNotifier;
    }
    if (trayWatch_->watching() && hostWatch_->known() && !hostWatch_->watcherHasHost()) {
        return Route::XEmbed;
    }
    return Route::None;
}

// The item stays with the watcher while the icon is wanted, host or not: a host that comes (back)
// finds it there, and a host that goes takes nothing with it.
void QtNotificationIcon::apply() {
    if (shown_) {
        item_->show(tooltip_);
    } else {
        item_->hide();
    }
    if (shown_ && route() == Route::XEmbed) {
        trayIcon().setToolTip(tooltip_);
        trayIcon().show();
    } else if (trayIcon_) {
        trayIcon_->hide();
    }
}

// A watcher with a host that does not hold the icon while it should show it gets it again: one
// that refused it while it was starting, or let it go. GNOME Shell's AppIndicator extension does
// drop a new item at times: its own look-up of the item's name can clear what it has just read of
// the item, and it then fails on the gap and lets the item go.
void QtNotificationIcon::keepRegistered() {
    if (hostWatch_->hostPresent() && !hostWasPresent_) {
        item_->hostCame();
    }
    hostWasPresent_ = hostWatch_->hostPresent();
    if (shown_ && hostWatch_->settled() && hostWatch_->watcherHasHost() &&
        !(item_->registered() && hostWatch_->lists(item_->names()))) {
        item_->registerAgain();
    }
}

void QtNotificationIcon::areaChanged() {
    apply();
    keepRegistered();
    if (sink_) {
        sink_(IconAreaChanged{});
    }
}

void QtNotificationIcon::setMenuItem(const MenuItemView& item) {
    item_->setMenuItem(item);
}

void QtNotificationIcon::show(const std::string& tooltip) {
    shown_ = true;
    tooltip_ = QString::fromStdString(tooltip);
    apply();
}

void QtNotificationIcon::hide() {
    shown_ = false;
    apply();
}

bool QtNotificationIcon::inArea() {
    if (!shown_) {
        return false;
    }
    switch (route()) {
        // Only an icon the watcher holds is shown: one it has let go of is nowhere.
        case Route::StatusNotifier: return item_->registered() && hostWatch_->lists(item_->names());
        // Our own watch knows at once when the tray goes; Qt's answer may lag behind it.
        case Route::XEmbed: return trayWatch_->ownerPresent();
        case Route::None: break;
    }
    return false;
}
