#include "adapters/qt/dbus_menu.h"

#include <QDBusError>
#include <QFile>
#include <QMetaObject>

namespace {

// Item ids on the bus: 0 is the menu itself, the items follow from 1; a submenu's items have ids
// from FirstChildId on.
constexpr int RootId = 0;
constexpr int FirstChildId = 1000;

// Shifts an item's id past the root's 0, so MenuItemId 0 is 1 on the bus and 4 is 5. itemOf undoes
// it, so the two must change together.
int busId(MenuItemId id) {
    return static_cast<int>(id) + 1;
}

// The picture's PNG file as it is: hosts take PNG bytes for an item's icon.
QByteArray pngOf(const std::string& glyph) {
    QFile file(QStringLiteral(":/%1.png").arg(QString::fromStdString(glyph)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QVariantMap itemProperties(const MenuItemView& item) {
    QVariantMap p;
    p.insert(QStringLiteral("visible"), item.visible);
    if (item.caption == "-") {
        p.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return p;
    }
    // An underscore marks the access key; a caption's own underscores are doubled.
    p.insert(QStringLiteral("label"),
             QString::fromStdString(item.caption).replace(QLatin1Char('_'), QStringLiteral("__")));
    p.insert(QStringLiteral("enabled"), item.enabled);
    if (!item.glyph.empty()) {
        p.insert(QStringLiteral("icon-data"), pngOf(item.glyph));
    }
    // One of a list is a radio item, as a host draws a choice of one.
    if (item.checkable) {
        p.insert(QStringLiteral("toggle-type"),
                 item.id == MenuItemId::OutputChoice ? QStringLiteral("radio") : QStringLiteral("checkmark"));
        p.insert(QStringLiteral("toggle-state"), item.checked ? 1 : 0);
    }
    if (item.id == MenuItemId::Outputs) {
        p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    // The protocol has no tooltip; why an item cannot be chosen is its description for screen readers.
    if (!item.hint.empty()) {
        p.insert(QStringLiteral("accessible-desc"), QString::fromStdString(item.hint));
    }
    return p;
}

// Keeps the properties the host asked for: an empty list of names means all of them, and a name
// the item lacks is left out rather than sent empty.
QVariantMap only(const QVariantMap& all, const QStringList& names) {
    if (names.isEmpty()) {
        return all;
    }
    QVariantMap some;
    for (const QString& name : names) {
        if (const auto it = all.find(name); it != all.end()) {
            some.insert(name, it.value());
        }
    }
    return some;
}

}  // namespace

DBusMenu::DBusMenu(Chosen chosen, std::function<void()> opening)
    : chosen_(std::move(chosen)), opening_(std::move(opening)) {
    registerDBusTrayTypes();
}

void DBusMenu::setItem(const MenuItemView& item) {
    const auto it = items_.find(item.id);
    if (it != items_.end() && it->second == item) {
        return;
    }
    items_[item.id] = item;
    ++changes_;
    for (const MenuItemView& child : item.children) {
        childId(child.key);
    }
    // The core hands over all items at once: the hosts hear of it once, from the loop.
    if (!updatePending_) {
        updatePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                updatePending_ = false;
                ++revision_;
                emit LayoutUpdated(revision_, RootId);
            },
            Qt::QueuedConnection);
    }
}

int DBusMenu::childId(const std::string& key) {
    const auto [it, added] = childIds_.try_emplace(key, FirstChildId + static_cast<int>(childIds_.size()));
    return it->second;
}

const MenuItemView* DBusMenu::itemOf(int id) const {
    if (id <= RootId) {
        return nullptr;
    }
    if (id < FirstChildId) {
        const auto it = items_.find(static_cast<MenuItemId>(id - 1));
        return it == items_.end() || it->second.id == MenuItemId::OutputChoice ? nullptr : &it->second;
    }
    for (const auto& [parent, item] : items_) {
        for (const MenuItemView& child : item.children) {
            const auto known = childIds_.find(child.key);
            if (known != childIds_.end() && known->second == id) {
                return &child;
            }
        }
    }
    return nullptr;
}

QVariantMap DBusMenu::propertiesOf(int id, const QStringList& names) const {
    if (id == RootId) {
        return only({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, names);
    }
    const MenuItemView* item = itemOf(id);
    return item ? only(itemProperties(*item), names) : QVariantMap();
}

// An item and, as deep as asked (-1: all the way), the items below it.
DBusMenuLayout DBusMenu::layoutOf(int id, const MenuItemView* item, int depth, const QStringList& names) {
    DBusMenuLayout layout{id, propertiesOf(id, names), {}};
    if (depth == 0) {
        return layout;
    }
    const int below = depth < 0 ? depth : depth - 1;
    if (id == RootId) {
        for (const auto& [itemId, top] : items_) {
            layout.children.append(layoutOf(busId(itemId), &top, below, names));
        }
    } else if (item) {
        for (const MenuItemView& child : item->children) {
            layout.children.append(layoutOf(childId(child.key), &child, below, names));
        }
    }
    return layout;
}

uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                         DBusMenuLayout& layout) {
    layout = layoutOf(parentId, itemOf(parentId), recursionDepth, propertyNames);
    return revision_;
}

QList<DBusMenuItem> DBusMenu::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    QList<DBusMenuItem> result;
    for (const int id : ids) {
        if (id == RootId || itemOf(id)) {
            result.append(DBusMenuItem{id, propertiesOf(id, propertyNames)});
        }
    }
    return result;
}

// A property the item does not have, or an item that is not there, gets an error back, as the
// other menus on the bus answer it: a caller is never left waiting, and it is nothing to report.
QDBusVariant DBusMenu::GetProperty(int id, const QString& name) {
    const QVariantMap properties = propertiesOf(id, {name});
    const auto it = properties.find(name);
    if (it == properties.end()) {
        if (calledFromDBus()) {
            sendErrorReply(QDBusError::InvalidArgs,
                           id == RootId || itemOf(id)
                               ? QStringLiteral("Item %1 has no property %2").arg(id).arg(name)
                               : QStringLiteral("There is no item %1").arg(id));
        }
        return {};
    }
    return QDBusVariant(it.value());
}

// Only a click chooses; the choice is handled from the loop, once the host has its answer.
bool DBusMenu::handleEvent(int id, const QString& eventId) {
    const MenuItemView* item = itemOf(id);
    if (id != RootId && !item) {
        return false;
    }
    if (eventId == QLatin1String("clicked") && item && item->visible && item->enabled &&
        item->caption != "-" && item->id != MenuItemId::Outputs) {
        const MenuChoice chosen{item->id, item->key};
        QMetaObject::invokeMethod(
            this, [this, chosen] { chosen_(chosen); }, Qt::QueuedConnection);
    }
    return true;
}

void DBusMenu::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    handleEvent(id, eventId);
}

QList<int> DBusMenu::EventGroup(const QList<DBusMenuEvent>& events) {
    QList<int> idErrors;
    for (const DBusMenuEvent& e : events) {
        if (!handleEvent(e.id, e.eventId)) {
            idErrors.append(e.id);
        }
    }
    return idErrors;
}

// What only the system knows (a mixer installed since, an autostart entry removed by hand) is asked
// now; the answer says whether the host is to read the items again.
bool DBusMenu::AboutToShow(int) {
    const unsigned before = changes_;
    if (opening_) {
        opening_();
    }
    return changes_ != before;
}

QList<int> DBusMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    QList<int> known;
    for (const int id : ids) {
        if (id != RootId && !itemOf(id)) {
            idErrors.append(id);
        } else {
            known.append(id);
        }
    }
    return !known.isEmpty() && AboutToShow(RootId) ? known : QList<int>{};
}
