#pragma once

#include <functional>
#include <map>
#include <string>

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

#include "adapters/qt/dbus_tray_types.h"
#include "ports/events.h"
#include "ports/roles.h"
#include "ports/window_system.h"

// The context menu put on the session bus (com.canonical.dbusmenu), so that a StatusNotifier host
// shows it as its own menu when the icon is right-clicked. It holds the same items, in the same
// states, as the menu the core opens on the strip; a chosen item comes back as that item's id,
// with its key for an item of a list (an output). A submenu's items have ids of their own, kept
// for each key while the menu lives, so that a host that holds an id never reaches another item.
//
// The public slots, signals and properties below are the protocol itself, named as it names them.
class DBusMenu : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    using Chosen = std::function<void(const MenuChoice&)>;
    // opening: the host is about to show the menu; the items the system decides are given again
    // before it returns.
    DBusMenu(Chosen chosen, std::function<void()> opening);

    // Every item in menu order, and again whenever one changes; hosts hear of a change once per
    // burst of them.
    void setItem(const MenuItemView& item);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   DBusMenuLayout& layout);
    QList<DBusMenuItem> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);  // an error for what is not there
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const QList<DBusMenuEvent>& events);  // the ids it does not know
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    void ItemsPropertiesUpdated(const QList<DBusMenuItem>& updatedProps,
                                const QList<DBusMenuItemKeys>& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    QVariantMap propertiesOf(int id, const QStringList& names) const;
    const MenuItemView* itemOf(int id) const;
    DBusMenuLayout layoutOf(int id, const MenuItemView* item, int depth, const QStringList& names);
    int childId(const std::string& key);
    bool handleEvent(int id, const QString& eventId);

    Chosen chosen_;
    std::function<void()> opening_;
    unsigned changes_ = 0;                      // items given that differed from what was there
    std::map<MenuItemId, MenuItemView> items_;  // in menu order
    std::map<std::string, int> childIds_;       // a submenu's items' ids, by their keys
    uint revision_ = 1;
    bool updatePending_ = false;
};
