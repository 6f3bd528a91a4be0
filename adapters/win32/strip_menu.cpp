#include "adapters/win32/strip_menu.h"

#include <algorithm>

#include "adapters/win32/menu_glyphs.h"
#include "adapters/win32/wide_text.h"

namespace {

// Command identifiers are the item's role plus one: TrackPopupMenu's 0 means nothing chosen.
UINT commandOf(MenuItemId id) {
    return static_cast<UINT>(id) + 1;
}

UINT handleKey(HMENU menu) {
    return static_cast<UINT>(reinterpret_cast<UINT_PTR>(menu));
}

// The visible items of a list, in order, each with its command: the children of every submenu in
// order too, from FirstChildCommand on, as build() numbers them.
template <typename Visit>
void forEachCommand(const std::vector<MenuItemView>& items, Visit&& visit) {
    UINT child = StripMenu::FirstChildCommand;
    for (const MenuItemView& item : items) {
        if (!item.visible) {
            continue;
        }
        visit(commandOf(item.id), item);
        for (const MenuItemView& c : item.children) {
            if (c.visible && c.caption != "-") {
                visit(child++, c);
            }
        }
    }
}

}  // namespace

StripMenu::~StripMenu() {
    forgetGlyphs();
}

void StripMenu::setItems(const std::vector<MenuItemView>& items) {
    if (open_) {
        next_ = items;
    } else {
        items_ = items;
    }
}

void StripMenu::forgetGlyphs() {
    for (const auto& [name, bitmap] : glyphs_) {
        if (bitmap) {
            DeleteObject(bitmap);
        }
    }
    glyphs_.clear();
}

// Each glyph is made once per scale: a new scale makes them again.
HBITMAP StripMenu::glyph(const std::string& name, int dpi) {
    if (dpi != glyphDpi_) {
        forgetGlyphs();
        glyphDpi_ = dpi;
    }
    const auto found = glyphs_.find(name);
    if (found != glyphs_.end()) {
        return found->second;
    }
    return glyphs_[name] = loadGlyph(instance_, name, dpi);
}

HMENU StripMenu::build() {
    submenus_.clear();
    UINT nextChild = FirstChildCommand;
    return buildMenu(items_, nextChild, false);
}

HMENU StripMenu::buildMenu(const std::vector<MenuItemView>& items, UINT& nextChild, bool submenu) {
    const HMENU menu = CreatePopupMenu();
    UINT position = 0;
    for (const MenuItemView& item : items) {
        if (!item.visible) {
            continue;
        }
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        std::wstring caption = toWide(item.caption);
        if (item.caption == "-") {
            info.fMask = MIIM_FTYPE;
            info.fType = MFT_SEPARATOR;
        } else {
            info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
            // A submenu's items take the commands after the top level's, in order.
            info.wID = submenu ? nextChild++ : commandOf(item.id);
            info.dwTypeData = caption.data();
            info.fState =
                (item.enabled ? MFS_ENABLED : MFS_DISABLED) | (item.checked ? MFS_CHECKED : MFS_UNCHECKED);
            // One of a list (an output) is marked as the one of many it is.
            info.fType = submenu && item.checkable ? MFT_RADIOCHECK : MFT_STRING;
            // Every item asks for its glyph, an empty one where it has none: Wine lays out the
            // captions of a menu whose items differ in that wrongly, and cuts the longest off.
            info.fMask |= MIIM_BITMAP;
            info.hbmpItem = HBMMENU_CALLBACK;
            if (!item.children.empty()) {
                info.fMask |= MIIM_SUBMENU;
                info.hSubMenu = buildMenu(item.children, nextChild, true);
                submenus_[handleKey(info.hSubMenu)] = &item;
            }
        }
        InsertMenuItemW(menu, position++, TRUE, &info);
    }
    return menu;
}

const MenuItemView* StripMenu::itemOf(UINT command) const {
    if (command == 0) {
        return nullptr;
    }
    const MenuItemView* found = nullptr;
    forEachCommand(items_, [&](UINT c, const MenuItemView& item) {
        if (!found && c == command) {
            found = &item;
        }
    });
    if (!found) {
        const auto submenu = submenus_.find(command);
        found = submenu == submenus_.end() ? nullptr : submenu->second;
    }
    return found;
}

HBITMAP StripMenu::glyphOf(UINT command, int dpi) {
    const MenuItemView* item = itemOf(command);
    return item && !item->glyph.empty() ? glyph(item->glyph, dpi) : nullptr;
}

bool StripMenu::measure(MEASUREITEMSTRUCT& item, int dpi) {
    if (item.CtlType != ODT_MENU || !itemOf(item.itemID)) {
        return false;
    }
    BITMAP size{};
    const HBITMAP bitmap = glyphOf(item.itemID, dpi);
    if (!bitmap || !GetObjectW(bitmap, sizeof size, &size)) {
        item.itemWidth = 0;
        item.itemHeight = 0;
        return true;
    }
    item.itemWidth = static_cast<UINT>(size.bmWidth);
    item.itemHeight = static_cast<UINT>(size.bmHeight);
    return true;
}

bool StripMenu::draw(const DRAWITEMSTRUCT& item, int dpi) {
    if (item.CtlType != ODT_MENU || !itemOf(item.itemID)) {
        return false;
    }
    BITMAP size{};
    const HBITMAP bitmap = glyphOf(item.itemID, dpi);
    if (!bitmap || !GetObjectW(bitmap, sizeof size, &size)) {
        return true;
    }
    const HDC memory = CreateCompatibleDC(item.hDC);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const int x = item.rcItem.left + (item.rcItem.right - item.rcItem.left - size.bmWidth) / 2;
    const int y = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - size.bmHeight) / 2;
    // A disabled item's glyph is faded, as its caption is greyed.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(item.itemState & ODS_DISABLED ? 96 : 255),
                              AC_SRC_ALPHA};
    GdiAlphaBlend(item.hDC, x, y, size.bmWidth, size.bmHeight, memory, 0, 0, size.bmWidth, size.bmHeight,
                  blend);
    SelectObject(memory, old);
    DeleteDC(memory);
    return true;
}

std::optional<MenuChoice> StripMenu::track(HWND owner, Point at) {
    const HMENU menu = build();
    // A menu whose owner is not in the foreground does not go away when the user clicks elsewhere.
    SetForegroundWindow(owner);
    open_ = true;
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON,
                         at.x, at.y, owner, nullptr));
    open_ = false;
    PostMessageW(owner, WM_NULL, 0, 0);
    // The submenus go with it.
    DestroyMenu(menu);
    std::optional<MenuChoice> choice;
    // A submenu's own item opens it and is never chosen.
    if (const MenuItemView* item = itemOf(chosen); item && item->children.empty()) {
        choice = MenuChoice{item->id, item->key};
    }
    submenus_.clear();
    if (next_) {
        items_ = std::move(*next_);
        next_.reset();
    }
    chosenKey_ = choice ? choice->key : std::string();
    return choice;
}

void StripMenu::close() {
    // EndMenu ends whichever menu the thread has active, so it is called only while track is
    // running; track then returns no choice.
    if (open_) {
        EndMenu();
    }
}
