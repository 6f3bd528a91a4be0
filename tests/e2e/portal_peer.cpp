// The desktop's global-shortcuts portal (org.freedesktop.portal.GlobalShortcuts, version 1), as
// the end-to-end tests need one on a session bus of their own: Debian 12's portal has no such
// interface yet, while KDE Plasma's and GNOME's newer ones do.
//
//   portal_peer LOG [refuse]
//       Answers CreateSession with a session, and BindShortcuts with the shortcuts bound (or, with
//       "refuse", with the user's refusal, response 1), as the Request objects' Response signals.
//       Logs "session PATH", "bind ID TRIGGER DESCRIPTION" for each shortcut asked for, and
//       "closed PATH". A call of org.volumestrip.PortalPeer.Press(s id) on its object sends
//       Activated for that shortcut in the last session bound, as a key press on the desktop does.
#include <cstdio>
#include <fstream>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

namespace {

const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Shortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The caller's name as the portal puts it into the paths of its objects.
QString senderPart(const QString& sender) {
    QString part = sender.mid(1);
    part.replace(QLatin1Char('.'), QLatin1Char('_'));
    return part;
}

QVariantMap mapOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    return value.toMap();
}

class Portal : public QDBusVirtualObject {
public:
    Portal(QDBusConnection bus, const char* log, bool refuse) : bus_(bus), log_(log), refuse_(refuse) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.type() != QDBusMessage::MethodCallMessage) {
            return false;
        }
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == "Get") {
            reply(message, {QVariant::fromValue(QDBusVariant(1u))});
        } else if (member == "CreateSession") {
            const QVariantMap options = mapOf(message.arguments().value(0));
            const QString request = requestPath(message, options);
            const QString session = Path + "/session/" + senderPart(message.service()) + "/" +
                                    options.value("session_handle_token").toString();
            log("session " + session);
            reply(message, {QVariant::fromValue(QDBusObjectPath(request))});
            respond(request, 0, {{"session_handle", session}});
        } else if (member == "BindShortcuts") {
            const QList<QVariant> args = message.arguments();
            session_ = args.value(0).value<QDBusObjectPath>().path();
            const QDBusArgument list = args.value(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap shortcut;
                list.beginStructure();
                list >> id >> shortcut;
                list.endStructure();
                log("bind " + id + " " + shortcut.value("preferred_trigger").toString() + " " +
                    shortcut.value("description").toString());
            }
            list.endArray();
            const QString request = requestPath(message, mapOf(args.value(3)));
            reply(message, {QVariant::fromValue(QDBusObjectPath(request))});
            respond(request, refuse_ ? 1 : 0, {});
        } else if (member == "Close") {
            log("closed " + message.path());
            reply(message, {});
        } else if (member == "Press") {
            QDBusMessage activated = QDBusMessage::createSignal(Path, Shortcuts, "Activated");
            activated << QVariant::fromValue(QDBusObjectPath(session_)) << message.arguments().value(0)
                      << QVariant::fromValue(qulonglong(0)) << QVariantMap();
            bus_.send(activated);
            reply(message, {});
        } else {
            bus_.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", member));
        }
        return true;
    }

private:
    QString requestPath(const QDBusMessage& call, const QVariantMap& options) const {
        return Path + "/request/" + senderPart(call.service()) + "/" +
               options.value("handle_token").toString();
    }
    void reply(const QDBusMessage& call, const QList<QVariant>& values) {
        bus_.send(call.createReply(values));
    }
    // After the call's own answer, as a portal answers once the user has.
    void respond(const QString& request, uint code, const QVariantMap& results) {
        QTimer::singleShot(50, [this, request, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"), "Response");
            response << code << results;
            bus_.send(response);
        });
    }
    void log(const QString& line) { log_ << line.toStdString() << std::endl; }

    QDBusConnection bus_;
    std::ofstream log_;
    bool refuse_;
    QString session_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: portal_peer LOG [refuse]\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Portal portal(bus, argv[1], argc > 2 && QLatin1String(argv[2]) == QLatin1String("refuse"));
    if (!bus.registerVirtualObject(Path, &portal, QDBusConnection::SubPath) ||
        !bus.registerService(Service)) {
        std::fprintf(stderr, "portal_peer: the bus refused the portal's name\n");
        return 1;
    }
    return QCoreApplication::exec();
}
