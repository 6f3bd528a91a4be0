#pragma once

#include <functional>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>

#include "adapters/qt/dbus_menu.h"
#include "adapters/qt/dbus_tray_types.h"
#include "ports/events.h"

// The icon as a StatusNotifierItem on the session bus: the protocol of KDE Plasma, of GNOME's
// AppIndicator extension and of most current panels. The host draws the icon and shows the
// exported menu itself; clicks, the menu request and wheel turns come back as events.
//
// Qt's own tray icon speaks this protocol too, but it drops wheel turns and knows no menu but a
// QMenu of its own; this one carries what the core asks for.
//
// The public slots, signals and properties below are the protocol itself, named as it names them.
class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ noName)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(QList<DBusPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(QList<DBusPixmap> OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(QList<DBusPixmap> AttentionIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(DBusToolTip ToolTip READ toolTip)

public:
    using Sink = std::function<void(const ::Event&)>;
    // registered: the watcher has answered a registration of the icon.
    StatusNotifierItem(Sink sink, std::function<void()> registered);
    ~StatusNotifierItem() override;

    // Puts the icon on the bus and tells the watcher; takes it off the bus. Showing a shown icon
    // only updates its tooltip.
    void show(const QString& tooltip);
    void hide();
    // A watcher that has just come takes the icon too.
    void registerWithWatcher();
    // A watcher that has let go of the icon while it is shown, or failed to take it, gets it
    // again, a few times at most since the icon was shown or the watcher came: a host that drops
    // it each time is given up. False when nothing was sent: given up, or not the time (the icon
    // hidden, its name not ours yet, a registration on its way).
    bool registerAgain();
    // A host has come: the watcher may have let go of the icon as its host went, and gets the
    // few tries anew.
    void hostCame() { retries_ = 0; }
    // Whether the watcher has accepted the icon, as it answered our latest registration.
    bool registered() const { return registered_; }
    // The names a watcher may list the icon by: ours, and the connection's own.
    QStringList names() const;
    void setMenuItem(const MenuItemView& item) { menu_.setItem(item); }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("volume-strip"); }
    // The tooltip's first line is the icon's title; the lines under it (the output) its text.
    QString title() const { return tooltip_.section(QLatin1Char('\n'), 0, 0); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QDBusObjectPath menu() const;
    bool itemIsMenu() const { return false; }
    QList<DBusPixmap> iconPixmap() const { return pixmaps_; }
    DBusToolTip toolTip() const {
        return DBusToolTip{QString(), {}, title(), tooltip_.section(QLatin1Char('\n'), 1)};
    }
    QString noName() const { return {}; }
    QList<DBusPixmap> noPixmap() const { return {}; }

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    void exportObjects();
    void unexportObjects();
    void requestName();
    void releaseName();
    void sendRegistration();
    void send(const ::Event& event);

    Sink sink_;
    std::function<void()> registeredReport_;
    QDBusConnection bus_;
    QString name_;  // our well-known name, released while the icon is hidden
    DBusMenu menu_;
    QList<DBusPixmap> pixmaps_;
    QString tooltip_;
    bool shown_ = false;
    bool exported_ = false;
    bool named_ = false;
    bool requesting_ = false;
    bool registering_ = false;  // a registration's answer is on its way
    bool registered_ = false;
    unsigned registration_ = 0;  // only the latest registration's answer counts
    int retries_ = 0;            // registrations again since the icon was shown or the watcher came
};
