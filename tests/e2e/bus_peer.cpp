// A second program on the session bus, as the end-to-end tests need one: it calls the strip, sends
// signals anyone may send, or stands in for the StatusNotifierWatcher. Prints what it saw.
//
//   bus_peer calls COUNT TIMEOUT_MS SERVICE PATH INTERFACE METHOD [ARG...]
//       COUNT calls sent at once; then "answered=A errors=E unanswered=U error=NAME" (the first
//       error's name, "-" for none). ARG: int32:N, uint32:N, string:S, variant:int32:N,
//       array:string:A,B.
//   bus_peer signals COUNT PATH INTERFACE MEMBER
//       COUNT signals without arguments, then "sent=COUNT" once the bus has them all.
//   bus_peer watcher LOG [drop=N]
//       The watcher, its own host as GNOME Shell's is. Before it answers a registration it reads
//       the item and its menu, and logs "registered SERVICE whole" or "registered SERVICE lacking
//       WHAT"; it lets go of the first N items it took a moment after taking them, as a host
//       that fails on one does, and logs "dropped SERVICE". Every question on its properties
//       logs "question".
#include <cstdio>
#include <fstream>
#include <memory>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTimer>

namespace {

// Plays one of three roles on the session bus, picked by the first command-line word; main
// connects, strips that word and hands the remaining arguments to makeCalls, sendSignals or
// watcher. The first two do their work, print one line of result and end. The watcher role stays
// in the event loop, where each incoming message reaches Watcher::handleMessage; a registration
// goes on through take, which reads the item back over the bus, and emitSignal, which announces
// the changed list. The list of items is the state the property answers, the signals and the
// delayed drops share. The exit code is 1 when the bus or the watcher's name cannot be had and 2
// for an unknown command.
const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The prefix chooses the D-Bus type, since a receiver matches on the exact signature. A variant is
// unwrapped by recursion: "variant:int32:5" leaves "int32:5", which becomes the int 5 and is then
// wrapped.
QVariant argumentOf(const QString& text) {
    if (text.startsWith(QLatin1String("array:string:"))) {
        // 13 is the length of "array:string:". Empty parts are skipped, so "A,,B" gives two
        // strings and nothing after the prefix gives an empty array.
        return text.mid(13).split(u',', Qt::SkipEmptyParts);
    }
    // Everything after the first colon, later colons included: "string:a:b" gives "a:b".
    const QString value = text.section(u':', 1);
    if (text.startsWith(QLatin1String("int32:"))) {
        return value.toInt();
    }
    if (text.startsWith(QLatin1String("uint32:"))) {
        return value.toUInt();
    }
    if (text.startsWith(QLatin1String("variant:"))) {
        return QVariant::fromValue(QDBusVariant(argumentOf(value)));
    }
    return value;  // string:
}

int makeCalls(QDBusConnection bus, const QStringList& args) {
    const int count = args.value(0).toInt();
    const int timeout = args.value(1).toInt();
    auto message = QDBusMessage::createMethodCall(args.value(2), args.value(3), args.value(4), args.value(5));
    for (const QString& a : args.mid(6)) {
        message << argumentOf(a);
    }
    // pending starts at the full count instead of growing with each call, so it reaches zero only
    // when the last call has finished.
    int answered = 0, errors = 0, unanswered = 0, pending = count;
    QString firstError = QStringLiteral("-");
    for (int i = 0; i < count; ++i) {
        auto* call = new QDBusPendingCallWatcher(bus.asyncCall(message, timeout), qApp);
        // The handler refers to this function's locals. They are still there whenever it runs,
        // because exec below returns only after the last call has counted itself off.
        QObject::connect(call, &QDBusPendingCallWatcher::finished, qApp, [&](QDBusPendingCallWatcher* c) {
            c->deleteLater();
            if (!c->isError()) {
                // Both error types mean that no reply came, so they are kept apart from errors the
                // other side sent back. Of three calls, two replied to and one timed out, the
                // result is answered=2 errors=0 unanswered=1.
                ++answered;
            } else if (c->error().type() == QDBusError::NoReply || c->error().type() == QDBusError::Timeout) {
                ++unanswered;
            } else {
                ++errors;
                if (firstError == QLatin1String("-")) {
                    firstError = c->error().name();
                }
            }
            if (--pending == 0) {
                qApp->quit();
            }
        });
    }
    // With no calls, no handler would ever quit the loop, and exec would not return.
    if (count > 0) {
        QCoreApplication::exec();
    }
    std::printf("answered=%d errors=%d unanswered=%d error=%s\n", answered, errors, unanswered,
                qPrintable(firstError));
    return 0;
}

int sendSignals(QDBusConnection bus, const QStringList& args) {
    const int count = args.value(0).toInt();
    // A signal made this way names no destination, so the bus passes it to whoever subscribed to
    // it. Its sender is this connection, whatever interface it claims.
    const auto signal = QDBusMessage::createSignal(args.value(1), args.value(2), args.value(3));
    for (int i = 0; i < count; ++i) {
        bus.send(signal);
    }
    // A call goes out after everything sent before it: its answer means the bus has them all.
    bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    std::printf("sent=%d\n", count);
    return 0;
}

// ---- The watcher -----------------------------------------------------------------------------

// How many pictures of "a(iiay)" carry pixels.
int picturesIn(const QVariant& value) {
    int pictures = 0;
    const auto arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        arg.beginStructure();
        arg >> width >> height >> pixels;
        arg.endStructure();
        // A picture counts only if its size is positive and it has exactly four bytes a pixel: 22
        // by 22 needs 1936 bytes.
        pictures += width > 0 && height > 0 && pixels.size() == width * height * 4 ? 1 : 0;
    }
    arg.endArray();
    return pictures;
}

// The labels of a menu's top items, from GetLayout's "(ia{sv}av)".
QStringList labelsIn(const QDBusArgument& layout) {
    QStringList labels;
    int id = 0;
    QVariantMap properties;
    // The argument is read through a cursor, so the fields have to be taken in the order of the
    // signature: id, properties, then children.
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        // Each child comes inside a variant that holds another "(ia{sv}av)", which needs a cursor
        // of its own.
        const auto item = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        item.beginStructure();
        item >> childId >> childProperties;
        // The child's own children are left unread, so labels in submenus do not count.
        item.endStructure();
        if (childProperties.contains(QStringLiteral("label"))) {
            labels << childProperties.value(QStringLiteral("label")).toString();
        }
    }
    layout.endArray();
    layout.endStructure();
    return labels;
}

class Watcher : public QDBusVirtualObject {
public:
    Watcher(QDBusConnection bus, const char* log, int drops)
        : bus_(bus), log_(log, std::ios::app), drops_(drops) {}

    // A virtual object has no Qt properties or slots to generate this from, so the text has to be
    // kept in step with handleMessage and properties by hand.
    QString introspect(const QString&) const override {
        return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface>)");
    }

    // True means the message has been dealt with here, reply included; false leaves it to Qt,
    // which answers the caller with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        const QString member = message.member();
        if (message.interface() == PropertiesInterface &&
            (member == QLatin1String("Get") || member == QLatin1String("GetAll"))) {
            log("question");
            const QVariantMap all = properties();
            if (member == QLatin1String("GetAll")) {
                bus_.send(message.createReply(QVariant::fromValue(all)));
            } else {
                // Get's arguments are the interface and then the property's name, hence index 1.
                // Its reply must be a variant, while GetAll's is the plain map.
                bus_.send(message.createReply(
                    QVariant::fromValue(QDBusVariant(all.value(message.arguments().value(1).toString())))));
            }
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierItem")) {
            // The item is read while its registration call is still open. An item that blocks
            // until that call returns cannot answer meanwhile, and is logged as lacking everything
            // once the time limit passes.
            take(message.arguments().value(0).toString());
            bus_.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierHost")) {
            bus_.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QVariantMap properties() const {
        return {{QStringLiteral("RegisteredStatusNotifierItems"), items_},
                {QStringLiteral("IsStatusNotifierHostRegistered"), true},
                {QStringLiteral("ProtocolVersion"), 0}};
    }

    // std::endl flushes each line, so a reader of the file sees it while this program is still
    // running.
    void log(const QString& line) { log_ << line.toStdString() << std::endl; }

    void take(const QString& service) {
        log(QStringLiteral("registered %1 %2").arg(service, inspect(service)));
        // A service that registers again is inspected and logged again, but listed and announced
        // once.
        if (!items_.contains(service)) {
            items_ << service;
            emitSignal(QStringLiteral("StatusNotifierItemRegistered"), service);
        }
        // Registrations are counted here, not distinct services: with drop=1 the first is let go
        // and the next one stays.
        if (drops_ > 0) {
            --drops_;
            // The timer fires from the event loop, so the reply to the registration is sent before
            // the item is dropped.
            QTimer::singleShot(300, [this, service] {
                items_.removeAll(service);
                log(QStringLiteral("dropped %1").arg(service));
                emitSignal(QStringLiteral("StatusNotifierItemUnregistered"), service);
            });
        }
    }

    // Sends the named signal and then PropertiesChanged with the list as it now is, so items_ has
    // to be changed before this is called.
    void emitSignal(const QString& name, const QString& service) {
        bus_.send(QDBusMessage::createSignal(WatcherPath, WatcherService, name) << service);
        auto changed =
            QDBusMessage::createSignal(WatcherPath, PropertiesInterface, QStringLiteral("PropertiesChanged"));
        // The last argument, the names of properties changed without a value, is empty because the
        // new list itself is sent.
        changed << WatcherService << QVariantMap{{QStringLiteral("RegisteredStatusNotifierItems"), items_}}
                << QStringList();
        bus_.send(changed);
    }

    // What a host reads of a new item at once: "whole", or "lacking" and what it lacks.
    QString inspect(const QString& service) {
        auto get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                  PropertiesInterface, QStringLiteral("GetAll"));
        get << QStringLiteral("org.kde.StatusNotifierItem");
        // Blocking without an event loop keeps other messages and the drop timers waiting until
        // this item is done, for up to five seconds a call.
        const QDBusMessage reply = bus_.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return QStringLiteral("lacking everything (%1)").arg(reply.errorName());
        }
        const auto all = qdbus_cast<QVariantMap>(reply.arguments().value(0));
        QStringList lacking;
        // A property that is missing and one that is empty both read as an empty string, and both
        // count as lacking.
        for (const char* name : {"Id", "Title", "Status", "Category"}) {
            if (all.value(QLatin1String(name)).toString().isEmpty()) {
                lacking << QLatin1String(name);
            }
        }
        // Either an icon name or one usable picture is enough.
        if (all.value(QStringLiteral("IconName")).toString().isEmpty() &&
            picturesIn(all.value(QStringLiteral("IconPixmap"))) == 0) {
            lacking << QStringLiteral("icon");
        }
        const QString menu = all.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        if (menu.isEmpty()) {
            lacking << QStringLiteral("Menu");
        } else {
            auto layout = QDBusMessage::createMethodCall(
                service, menu, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
            // Parent 0 is the menu's root, depth -1 asks for all levels, and an empty list of
            // names asks for every property. The reply holds a revision first and the layout
            // second.
            layout << 0 << -1 << QStringList();
            const QDBusMessage items = bus_.call(layout, QDBus::Block, 5000);
            if (items.type() != QDBusMessage::ReplyMessage ||
                labelsIn(items.arguments().value(1).value<QDBusArgument>()).isEmpty()) {
                lacking << QStringLiteral("menu items");
            }
        }
        // An item without a title and an icon gives "lacking Title,icon".
        return lacking.isEmpty() ? QStringLiteral("whole") : QStringLiteral("lacking ") + lacking.join(u',');
    }

    QDBusConnection bus_;
    std::ofstream log_;
    int drops_;
    QStringList items_;
};

int watcher(QDBusConnection bus, const QStringList& args) {
    int drops = 0;
    for (const QString& a : args.mid(1)) {
        if (a.startsWith(QLatin1String("drop="))) {
            drops = a.mid(5).toInt();
        }
    }
    const QByteArray log = args.value(0).toLocal8Bit();
    // Lives on this stack frame, which the event loop below keeps in place for as long as messages
    // and timers can reach the object.
    Watcher watcher(bus, log.constData(), drops);
    // The object first, then the name, so that whoever sees the name can register at once.
    if (!bus.registerVirtualObject(WatcherPath, &watcher) || !bus.registerService(WatcherService)) {
        std::fprintf(stderr, "bus_peer: cannot be the watcher\n");
        return 1;
    }
    // Nothing in this role quits the loop, so the watcher serves until it is stopped from outside.
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // Taking the command off the front lets each role count its own arguments from 0.
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "bus_peer: no session bus\n");
        return 1;
    }
    if (command == QLatin1String("calls")) {
        return makeCalls(bus, args);
    }
    if (command == QLatin1String("signals")) {
        return sendSignals(bus, args);
    }
    if (command == QLatin1String("watcher")) {
        return watcher(bus, args);
    }
    std::fprintf(stderr, "usage: bus_peer calls|signals|watcher ...\n");
    return 2;
}
