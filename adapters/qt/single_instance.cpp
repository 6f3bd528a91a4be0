#include "adapters/qt/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <cstdlib>
#include <string_view>

namespace {

const QString ObjectPath = QStringLiteral("/Strip");
// The application's id, as its metadata names it.
const QString Interface = QStringLiteral(STRIP_APPLICATION_ID ".Strip");
// How long a later start waits for the running strip to answer: far longer than it ever takes,
// short enough that a strip that hangs does not hold a start up for long.
constexpr int AnswerTimeoutMs = 2000;

}  // namespace

SingleInstance::SingleInstance(FdWatcher& watcher) : watcher_(watcher) {}

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::sessionKey() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string session = display && *display   ? std::string(display)
                          : wayland && *wayland ? "wayland-" + std::string(wayland)
                                                : "";
    // ":0" and ":0.0" are one display: the screen does not make another session.
    if (display && *display) {
        const auto colon = session.rfind(':');
        const auto dot = session.find('.', colon == std::string::npos ? 0 : colon);
        if (colon != std::string::npos && dot != std::string::npos) {
            session.resize(dot);
        }
    }
    std::string key;
    for (const char c : session) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        key += plain ? c : '_';
    }
    return key.empty() ? "none" : key;
}

QString SingleInstance::busName() {
    return QStringLiteral(STRIP_APPLICATION_ID ".Session_") + QString::fromStdString(sessionKey());
}

SingleInstance::Claim SingleInstance::claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        return claimOnBus(bus);
    }
    runtime_ =
        std::make_unique<RuntimeInstance>(watcher_, RuntimeInstance::folderFromEnvironment(), sessionKey());
    runtime_->onShowRequest([this] { Show(); });
    switch (runtime_->claim()) {
        case RuntimeInstance::Claim::HandedOver: return Claim::HandedOver;
        case RuntimeInstance::Claim::Silent: return Claim::Silent;
        case RuntimeInstance::Claim::First:
        case RuntimeInstance::Claim::Unknown: break;
    }
    return Claim::First;
}

// The name is asked for outright, never queued for: the bus gives it to one start alone. Where
// another has it, its Show is called; one that has just ended leaves the name free to ask again.
SingleInstance::Claim SingleInstance::claimOnBus(QDBusConnection& bus) {
    const QString name = busName();
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Exported first, so that a later start that finds the name finds the method behind it.
        bus.registerObject(ObjectPath, Interface, this, QDBusConnection::ExportScriptableSlots);
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid()) {
            bus.unregisterObject(ObjectPath);
            return Claim::First;  // a bus that says nothing tells nothing either
        }
        if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            return Claim::First;
        }
        bus.unregisterObject(ObjectPath);
        const QDBusMessage call =
            QDBusMessage::createMethodCall(name, ObjectPath, Interface, QStringLiteral("Show"));
        const QDBusMessage answer = bus.call(call, QDBus::Block, AnswerTimeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage) {
            return Claim::HandedOver;
        }
        if (answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) {
            return Claim::Silent;
        }
    }
    return Claim::Silent;
}

void SingleInstance::onShowRequest(std::function<void()> show) {
    show_ = std::move(show);
}

void SingleInstance::Show() {
    if (show_) {
        show_();
    }
}
