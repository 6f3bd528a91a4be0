#include "adapters/qt/portal_volume_keys.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QList>

namespace {

const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Shortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString Request = QStringLiteral("org.freedesktop.portal.Request");

// One shortcut as the portal takes it: an id of the program's own and what the desktop shows of
// it, with the key the program would like.
struct PortalShortcut {
    QString id;
    QVariantMap options;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {

const struct {
    const char* id;
    const char* description;  // the desktop shows it to the user: the strip's own words
    const char* key;
    VolumeKeyKind kind;
} Keys[] = {
    {"volume-up", "Звук +", "XF86AudioRaiseVolume", VolumeKeyKind::Raise},
    {"volume-down", "Звук -", "XF86AudioLowerVolume", VolumeKeyKind::Lower},
    {"mute", "Вимкнути звук", "XF86AudioMute", VolumeKeyKind::Mute},
};

// The portal names each request's object after the caller and the token it chose.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return Path + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// A session's handle comes as a string or as an object path, as portals differ.
QString handleOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

}  // namespace

PortalVolumeKeys::PortalVolumeKeys() : bus_(QDBusConnection::sessionBus()) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Whether a portal is there at all the bus itself answers at once; whether it has the
    // shortcuts the portal answers when it has started, which can take a while.
    QDBusConnectionInterface* daemon = bus_.isConnected() ? bus_.interface() : nullptr;
    const bool named = daemon && (daemon->isServiceRegistered(Service).value() ||
                                  daemon->activatableServiceNames().value().contains(Service));
    if (!named) {
        portal_ = Portal::Absent;
        return;
    }
    bus_.connect(Service, Path, Shortcuts, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
    QDBusMessage ask = QDBusMessage::createMethodCall(
        Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << Shortcuts << QStringLiteral("version");
    bus_.callWithCallback(ask, this, SLOT(versionKnown(QDBusMessage)), SLOT(versionUnknown(QDBusError)));
}

// Until the portal has answered, the keys count as to be had: a wish from the settings file is
// kept and carried out once it has.
VolumeKeys::State PortalVolumeKeys::state() {
    if (portal_ == Portal::Absent) {
        return {Availability::Absent, ""};
    }
    if (refused_) {
        return {Availability::Held, RefusedReason};
    }
    return {Availability::Free, ""};
}

bool PortalVolumeKeys::take(bool on) {
    wanted_ = on;
    if (!on) {
        closeSession();
        return true;
    }
    if (portal_ == Portal::Absent) {
        return false;
    }
    refused_ = false;
    if (portal_ == Portal::There && session_.isEmpty() && creating_.isEmpty()) {
        createSession();
    }
    return true;
}

// A portal without the shortcuts (Debian 12's has none) says it has no such interface.
void PortalVolumeKeys::versionUnknown(const QDBusError&) {
    portal_ = Portal::Absent;
}

void PortalVolumeKeys::versionKnown(const QDBusMessage& reply) {
    const bool there = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                       reply.arguments().first().value<QDBusVariant>().variant().toUInt() >= 1;
    portal_ = there ? Portal::There : Portal::Absent;
    if (there && wanted_) {
        createSession();
    }
}

QString PortalVolumeKeys::request(const QString& method, const QVariantList& arguments, QVariantMap options) {
    const QString token = QStringLiteral("volume_strip_%1").arg(++tokens_);
    const QString path = requestPath(bus_, token);
    // Listened for before asking, so that no answer comes before anyone hears it.
    bus_.connect(Service, path, Request, QStringLiteral("Response"), this,
                 SLOT(response(uint, QVariantMap, QDBusMessage)));
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Shortcuts, method);
    QVariantList all = arguments;
    all << options;
    call.setArguments(all);
    bus_.call(call, QDBus::NoBlock);
    return path;
}

void PortalVolumeKeys::createSession() {
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"),
                   QStringLiteral("volume_strip_keys_%1").arg(tokens_ + 1));
    creating_ = request(QStringLiteral("CreateSession"), {}, options);
}

void PortalVolumeKeys::bindShortcuts() {
    QList<PortalShortcut> shortcuts;
    for (const auto& key : Keys) {
        QVariantMap options;
        options.insert(QStringLiteral("description"), QString::fromUtf8(key.description));
        options.insert(QStringLiteral("preferred_trigger"), QString::fromUtf8(key.key));
        shortcuts.append(PortalShortcut{QString::fromUtf8(key.id), options});
    }
    binding_ = request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()}, {});
}

void PortalVolumeKeys::closeSession() {
    creating_.clear();
    binding_.clear();
    if (session_.isEmpty()) {
        return;
    }
    bus_.call(
        QDBusMessage::createMethodCall(Service, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                       QStringLiteral("Close")),
        QDBus::NoBlock);
    session_.clear();
}

void PortalVolumeKeys::response(uint code, const QVariantMap& results, const QDBusMessage& message) {
    const QString path = message.path();
    bus_.disconnect(Service, path, Request, QStringLiteral("Response"), this,
                    SLOT(response(uint, QVariantMap, QDBusMessage)));
    if (path == creating_) {
        creating_.clear();
        if (code != 0) {
            refused_ = true;
            return;
        }
        session_ = handleOf(results.value(QStringLiteral("session_handle")));
        if (!wanted_) {
            closeSession();
        } else {
            bindShortcuts();
        }
    } else if (path == binding_) {
        binding_.clear();
        // The user said no, or the desktop could not: the keys are not to be had from it now.
        if (code != 0) {
            refused_ = true;
            closeSession();
        }
    }
}

// Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options), read by hand: portals
// differ in how they type the session's handle.
void PortalVolumeKeys::activated(const QDBusMessage& signal) {
    const QVariantList args = signal.arguments();
    if (session_.isEmpty() || args.size() < 2 || handleOf(args[0]) != session_ || !sink_) {
        return;
    }
    const QString id = args[1].toString();
    for (const auto& key : Keys) {
        if (id == QLatin1String(key.id)) {
            sink_(VolumeKey{key.kind});
        }
    }
}
