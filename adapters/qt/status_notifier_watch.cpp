#include "adapters/qt/status_notifier_watch.h"

#include <algorithm>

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
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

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
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered",
                               "StatusNotifierItemRegistered", "StatusNotifierItemUnregistered"}) {
        // From whoever owns the watcher's path and interface: naming the watcher's service here
        // would make Qt ask the bus for its owner and wait for the answer.
        bus_.connect(QString(), WatcherPath, WatcherService, QLatin1String(signal), this,
                     SLOT(onWatcherChanged()));
    }
    bus_.connect(QString(), WatcherPath, PropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                 SLOT(onWatcherChanged()));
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

bool StatusNotifierWatch::lists(const QStringList& names) const {
    if (!itemsTold_) {
        return true;
    }
    // Watchers name an item by the name it registered, or by its connection's, alone or followed
    // by its object's path ("/...", or "@/..." in GNOME Shell's).
    return std::any_of(items_.begin(), items_.end(), [&names](const QString& item) {
        return std::any_of(names.begin(), names.end(), [&item](const QString& name) {
            return !name.isEmpty() && item.startsWith(name) &&
                   (item.size() == name.size() || item.at(name.size()) == u'/' ||
                    item.at(name.size()) == u'@');
        });
    });
}

// Something may have changed: the answer to any question already out no longer counts, and a
// question is sent, unless one is out already: then its answer is followed by a fresh one.
void StatusNotifierWatch::askWatcher() {
    ++asked_;
    if (outstanding_ == 0) {
        sendQuestion();
    }
}

// Whether a host has registered with the watcher, and which items it holds: one question, and
// one answer to count, the latest question's.
void StatusNotifierWatch::sendQuestion() {
    auto message = QDBusMessage::createMethodCall(WatcherService, WatcherPath, PropertiesInterface,
                                                  QStringLiteral("GetAll"));
    message << WatcherService;
    message.setAutoStartService(false);
    const unsigned asked = asked_;
    outstanding_ = asked;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (outstanding_ == asked) {
            outstanding_ = 0;
        }
        if (asked != asked_) {
            // Changes came meanwhile: one question for all of them, unless they need no answer
            // (the watcher went) or one is out already (a new watcher's).
            if (outstanding_ == 0 && answered_ != asked_) {
                sendQuestion();
            }
            return;
        }
        answered_ = asked;
        const QDBusPendingReply<QVariantMap> reply = *call;
        const QVariantMap properties = reply.isError() ? QVariantMap() : reply.value();
        watcherSaysHost_ = properties.value(QStringLiteral("IsStatusNotifierHostRegistered")).toBool();
        const auto items = properties.find(QStringLiteral("RegisteredStatusNotifierItems"));
        itemsTold_ = items != properties.end();
        items_ = itemsTold_ ? items.value().toStringList() : QStringList();
        watcherKnown_ = true;
        update();
    });
}

void StatusNotifierWatch::onWatcherChanged() {
    askWatcher();
}

void StatusNotifierWatch::onNameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    if (name == WatcherService) {
        watcherThere_ = !newOwner.isEmpty();
        watcherSaysHost_ = false;
        itemsTold_ = false;
        items_.clear();
        answered_ = ++asked_;  // what the old watcher may still answer no longer counts
        if (!watcherThere_) {
            watcherKnown_ = true;  // no watcher: that is an answer too
        } else {
            // A new watcher is asked at once, even while the old one still owes an answer.
            ++asked_;
            sendQuestion();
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
    if (present == present_ && registered == registered_ && items_ == reportedItems_ && !firstReport_) {
        return;
    }
    present_ = present;
    registered_ = registered;
    reportedItems_ = items_;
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
