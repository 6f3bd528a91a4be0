#include "adapters/qt/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QMetaObject>
#include <QtEndian>

#include "adapters/qt/pictures.h"

namespace {

const QString ItemPath = QStringLiteral("/StatusNotifierItem");
const QString MenuPath = QStringLiteral("/MenuBar");
const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");

// The protocol sends ARGB pixels in network byte order.
DBusPixmap pixmapOf(const QString& name) {
    const QImage image = picture(name).toImage().convertToFormat(QImage::Format_ARGB32);
    DBusPixmap pixmap{image.width(), image.height(), {}};
    pixmap.pixels.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.pixels.data());
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            *out++ = qToBigEndian(row[x]);
        }
    }
    return pixmap;
}

// What a host's Scroll turns the wheel by, in parts of a notch (WheelNotch to one), positive up;
// nothing for a sideways turn. Hosts do not agree on what the delta counts, nor on which way, and
// none says which it does. For one notch of the wheel turned up they send:
//
//   KDE Plasma                                            +120  "Vertical"
//   LXQt's panel                                          +120  "vertical"
//   MATE's panel, GNOME Flashback                           +1  "Vertical"
//   GNOME Shell's AppIndicator extension, xfce4-panel,
//   waybar, gtk-sni-tray                                    -1  "vertical"
//
// The Qt hosts pass Qt's angle delta, a fine wheel or a touchpad sending parts of a notch; the GTK
// and GNOME Shell hosts pass whole steps signed as their toolkits sign a scroll, down positive,
// which is also how libappindicator reads them; MATE's applet passes whole steps up positive, and
// spells the orientation as Plasma does. Hence the rule: spelt "Vertical", the delta is positive
// up, in parts of a notch, but for a single step; spelt otherwise, a delta under ten is whole
// steps, positive down, and a larger one parts of a notch, positive up. What it gets wrong is rare:
// a part or two of a notch from Plasma's touchpad moved very slowly is a whole notch, and a few
// parts from LXQt's go the other way.
int scrollTurn(int delta, const QString& orientation) {
    if (orientation.compare(QLatin1String("vertical"), Qt::CaseInsensitive) != 0) {
        return 0;
    }
    if (orientation.startsWith(u'V')) {
        return delta == 1 || delta == -1 ? delta * WheelNotch : delta;
    }
    constexpr int FewSteps = 10;
    return delta > -FewSteps && delta < FewSteps ? -delta * WheelNotch : delta;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(Sink sink, std::function<void()> registered)
    : sink_(std::move(sink)),
      registeredReport_(std::move(registered)),
      bus_(QDBusConnection::sessionBus()),
      // The kind of name KDE's items take, which every host knows; Qt numbers its own from 1.
      name_(QStringLiteral("org.kde.StatusNotifierItem-%1-0").arg(QCoreApplication::applicationPid())),
      menu_([this](const MenuChoice& choice) { send(choice); },
            [this] {
                // At once: the host waits for the answer before it shows the menu.
                if (sink_) {
                    sink_(MenuOpening{});
                }
            }) {
    registerDBusTrayTypes();
    for (const char* size : {"16", "24", "32", "48"}) {
        pixmaps_.append(pixmapOf(QStringLiteral("volume-strip-") + QLatin1String(size)));
    }
}

StatusNotifierItem::~StatusNotifierItem() {
    unexportObjects();
}

QDBusObjectPath StatusNotifierItem::menu() const {
    return QDBusObjectPath(MenuPath);
}

QStringList StatusNotifierItem::names() const {
    return {name_, bus_.baseService()};
}

void StatusNotifierItem::show(const QString& tooltip) {
    if (tooltip != tooltip_) {
        tooltip_ = tooltip;
        if (exported_) {
            emit NewTitle();
            emit NewToolTip();
        }
    }
    if (shown_) {
        return;
    }
    shown_ = true;
    retries_ = 0;
    // Whole, before anyone hears of it: whoever the watcher tells may ask for anything at once.
    exportObjects();
    requestName();
}

void StatusNotifierItem::hide() {
    shown_ = false;
    registered_ = false;
    registering_ = false;
    ++registration_;  // an answer still on its way no longer counts
    // A name that goes away takes the icon out of every host: the watcher drops its item. Nothing
    // of it stays on the bus either, for a watcher that looks for items on its own to find.
    releaseName();
    unexportObjects();
}

void StatusNotifierItem::exportObjects() {
    if (exported_ || !bus_.isConnected()) {
        return;
    }
    exported_ = bus_.registerObject(ItemPath, this, QDBusConnection::ExportAllContents) &&
                bus_.registerObject(MenuPath, &menu_, QDBusConnection::ExportAllContents);
}

void StatusNotifierItem::unexportObjects() {
    if (!exported_) {
        return;
    }
    exported_ = false;
    bus_.unregisterObject(MenuPath);
    bus_.unregisterObject(ItemPath);
}

// Nothing here waits for the bus: the name is asked for, and the watcher told once it is ours.
void StatusNotifierItem::requestName() {
    if (requesting_ || named_ || !bus_.isConnected()) {
        return;
    }
    requesting_ = true;
    auto message =
        QDBusMessage::createMethodCall(BusService, BusPath, BusService, QStringLiteral("RequestName"));
    message << name_ << 4u;  // no queueing: the name is ours at once or not at all
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        requesting_ = false;
        const QDBusPendingReply<uint> reply = *call;
        // 1: we own it now; 4: we owned it already.
        named_ = !reply.isError() && (reply.value() == 1 || reply.value() == 4);
        if (!shown_) {
            releaseName();
        } else if (named_) {
            sendRegistration();
        }
    });
}

void StatusNotifierItem::releaseName() {
    if (!named_) {
        return;
    }
    named_ = false;
    bus_.asyncCall(
        QDBusMessage::createMethodCall(BusService, BusPath, BusService, QStringLiteral("ReleaseName"))
        << name_);
}

void StatusNotifierItem::registerWithWatcher() {
    retries_ = 0;
    sendRegistration();
}

bool StatusNotifierItem::registerAgain() {
    constexpr int MostRetries = 3;
    if (!shown_ || !named_ || registering_ || retries_ >= MostRetries) {
        return false;
    }
    ++retries_;
    sendRegistration();
    return true;
}

// A watcher that is not there yet gets the icon when it comes; the answer of one that is tells
// whether it took the icon.
void StatusNotifierItem::sendRegistration() {
    if (!shown_ || !named_) {
        return;
    }
    auto message = QDBusMessage::createMethodCall(WatcherService, WatcherPath, WatcherService,
                                                  QStringLiteral("RegisterStatusNotifierItem"));
    message << name_;
    message.setAutoStartService(false);
    const unsigned registration = ++registration_;
    registering_ = true;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, registration](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (registration != registration_) {
                    return;
                }
                registering_ = false;
                registered_ = !call->isError();
                if (registeredReport_) {
                    registeredReport_();
                }
            });
}

// The host's calls return at once; the core handles them from the loop, so that a menu it opens
// never holds up the host's call.
void StatusNotifierItem::send(const ::Event& event) {
    QMetaObject::invokeMethod(
        this,
        [this, event] {
            if (sink_) {
                sink_(event);
            }
        },
        Qt::QueuedConnection);
}

// A left click: as the left press on a docked icon.
void StatusNotifierItem::Activate(int, int) {
    send(IconInput{IconGesture::Press, MouseButton::Left});
}

void StatusNotifierItem::SecondaryActivate(int, int) {
    send(IconInput{IconGesture::Press, MouseButton::Middle});
}

// A host that shows no menu of its own asks us to: as the right button's release on the icon.
void StatusNotifierItem::ContextMenu(int, int) {
    send(IconInput{IconGesture::Release, MouseButton::Right});
}

void StatusNotifierItem::Scroll(int delta, const QString& orientation) {
    send(IconInput{IconGesture::Wheel, MouseButton::Left, scrollTurn(delta, orientation)});
}
