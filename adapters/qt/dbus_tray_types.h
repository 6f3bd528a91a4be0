#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The structures the StatusNotifierItem and dbusmenu protocols send, as QtDBus marshals them.
// Lists of them are written out as QList<...> wherever QtDBus sees them (slots, signals,
// properties): it finds a parameter's type by the name written there, and knows no alias.

// One size of the icon: width, height and ARGB32 pixels in network byte order, "(iiay)".
struct DBusPixmap {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

// The icon's tooltip: icon name, icon pictures, title and text, "(sa(iiay)ss)".
struct DBusToolTip {
    QString iconName;
    QList<DBusPixmap> pixmaps;
    QString title;
    QString text;
};

// A menu item and the items below it, "(ia{sv}av)": the children travel as variants.
struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};

// An item's properties, "(ia{sv})", and names of properties an item no longer has, "(ias)".
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
struct DBusMenuItemKeys {
    int id = 0;
    QStringList names;
};

// What the host tells about an item, "(isvu)": "clicked", "opened", "hovered", ...
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

Q_DECLARE_METATYPE(DBusPixmap)
Q_DECLARE_METATYPE(DBusToolTip)
Q_DECLARE_METATYPE(DBusMenuLayout)
Q_DECLARE_METATYPE(DBusMenuItem)
Q_DECLARE_METATYPE(DBusMenuItemKeys)
Q_DECLARE_METATYPE(DBusMenuEvent)

QDBusArgument& operator<<(QDBusArgument& arg, const DBusPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event);

// Makes the types above known to QtDBus; any number of calls.
void registerDBusTrayTypes();
