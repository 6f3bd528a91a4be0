#pragma once

#include <functional>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "ports/desktop_services.h"
#include "ports/events.h"

// The keyboard's volume keys on a Wayland session, where no program may take keys for itself: the
// desktop's global-shortcuts portal (org.freedesktop.portal.GlobalShortcuts on the session bus)
// is asked to bind three shortcuts, with the volume keys as their preferred keys; the desktop
// decides, and may ask the user. Nothing waits for the portal: it is asked at start whether it is
// there, and every later answer comes from the loop.
class PortalVolumeKeys : public QObject, public VolumeKeys {
    Q_OBJECT

public:
    using Sink = std::function<void(const Event&)>;

    PortalVolumeKeys();
    void setSink(Sink sink) { sink_ = std::move(sink); }

    State state() override;
    bool take(bool on) override;

    static constexpr const char* RefusedReason = "the desktop did not give the volume keys";

private slots:
    void versionKnown(const QDBusMessage& reply);
    void versionUnknown(const QDBusError& error);
    void response(uint code, const QVariantMap& results, const QDBusMessage& message);
    void activated(const QDBusMessage& signal);

private:
    enum class Portal { Asking, There, Absent };

    // A request of the portal's, its answer awaited as the Response of the request's object.
    QString request(const QString& method, const QVariantList& arguments, QVariantMap options);
    void createSession();
    void bindShortcuts();
    void closeSession();

    QDBusConnection bus_;
    Sink sink_;
    Portal portal_ = Portal::Asking;
    bool wanted_ = false;
    bool refused_ = false;
    QString creating_;  // the request objects awaited, "" for none
    QString binding_;
    QString session_;  // the session once the portal has made it
    unsigned tokens_ = 0;
};
