#include "adapters/qt/status_notifier_watch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaObject>
#include <QStringList>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");

// The names hosts take: KDE's and the freedesktop one, each with something of the host's own.
bool isHostName(const QString& name) {
    return name.startsWith(QLatin1String("org.kde.StatusNotifierHost-")) ||
           name.startsWith(QLatin1String("org.freedesktop.StatusNotifierHost-"));
}

}  // namespace

StatusNotifierWatch::StatusNotifierWatch(std::function<void()> changed, std::function<void()> watcherBack)
    : changed_(std::move(changed)),
      watcherBack_(std::move(watcherBack)),
      bus_(QDBusConnection::sessionBus()) {
    if (!bus_.isConnected()) {
        return;
    }
    // Signals first, then the questions: no change can fall between the two.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        // From whoever owns the watcher's path and interface: naming the watcher's service here
        // would make Qt ask the bus for its owner and wait for the answer.
        bus_.connect(QString(), WatcherPath, WatcherService, QLatin1String(signal), this,
                     SLOT(onHostsChanged()));
    }
    bus_.connect(BusService, BusPath, BusService, QStringLiteral("NameOwnerChanged"), this,
                 SLOT(onNameOwnerChanged(QString, QString, QString)));

    auto* names =
        new QDBusPendingCallWatcher(bus_.asyncCall(QDBusMessage::createMethodCall(
                                        BusService, BusPath, BusService, QStringLiteral("ListNames"))),
                                    this);
    connect(names, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        for (const QString& name : reply.isError() ? QStringList() : reply.value()) {
            if (name == WatcherService) {
                watcherThere_ = true;
            } else if (isHostName(name)) {
                hosts_.insert(name);
                namedHosts_ = true;
            }
        }
        namesKnown_ = true;
        update();
    });
    askWatcher();
}

// Asks the watcher whether a host has registered with it; one of the first answers, or later a
// fresh one.
void StatusNotifierWatch::askWatcher() {
    auto message = QDBusMessage::createMethodCall(WatcherService, WatcherPath,
                                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("Get"));
    message << WatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    message.setAutoStartService(false);
    const unsigned asked = ++asked_;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (asked != asked_) {
            return;
        }
        answered_ = asked;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        watcherSaysHost_ = !reply.isError() && reply.value().variant().toBool();
        watcherKnown_ = true;
        update();
    });
}

void StatusNotifierWatch::onHostsChanged() {
    askWatcher();
}

void StatusNotifierWatch::onNameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    if (name == WatcherService) {
        watcherThere_ = !newOwner.isEmpty();
        watcherSaysHost_ = false;
        answered_ = ++asked_;  // what the old watcher may still answer no longer counts
        if (!watcherThere_) {
            watcherKnown_ = true;  // no watcher: that is an answer too
        } else {
            askWatcher();
            if (watcherBack_) {
                watcherBack_();
            }
        }
    } else if (isHostName(name)) {
        namedHosts_ = true;
        if (newOwner.isEmpty()) {
            hosts_.remove(name);
            askWatcher();  // a fresh word, for the way the icon takes now
        } else {
            // The watcher's last word may be about a host that has gone since; the new one
            // counts once the watcher has it.
            if (hosts_.isEmpty()) {
                watcherSaysHost_ = false;
            }
            hosts_.insert(name);
            askWatcher();
        }
    } else {
        return;
    }
    update();
}

// Told once the watcher's word is in on the latest change, so that a host that goes is told
// together with where the icon goes instead.
void StatusNotifierWatch::update() {
    if (!known() || answered_ != asked_) {
        return;
    }
    const bool registered = watcherThere_ && watcherSaysHost_;
    const bool present = registered && (!namedHosts_ || !hosts_.isEmpty());
    if (present == present_ && registered == registered_ && !firstReport_) {
        return;
    }
    present_ = present;
    registered_ = registered;
    firstReport_ = false;
    // Told from the loop, once for a burst of changes.
    if (!reportPending_) {
        reportPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                reportPending_ = false;
                if (changed_) {
                    changed_();
                }
            },
            Qt::QueuedConnection);
    }
}
