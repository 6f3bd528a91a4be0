/*
 * Keeps a fixed table of menu items and switches their flags as the program's state changes.
 * Lookups use the id's numeric value as the array index, so the rows must stand in the enum's
 * order and an id must lie within the table.
 */
#include "tray/context_menu.h"

ContextMenu::ContextMenu()
    : items_{{
          {MenuItemId::N2, "Згорнути в іконку", "menu-minimise", true, true, false},
          {MenuItemId::N7, "-", "", true, true, false},
          {MenuItemId::N3, "Показати іконку", "menu-icon-show", false, true, false},
          {MenuItemId::N1, "Приховати іконку", "menu-icon-hide", true, true, false},
          {MenuItemId::N8, "-", "", true, true, false},
          {MenuItemId::N4, "Захват вікна програми до екрану", "", true, true, true},
          {MenuItemId::N5, "-", "", true, true, false},
          {MenuItemId::N9, "Міні режим", "menu-mini", true, true, false},
          {MenuItemId::N11, "Повний режим", "menu-full", false, true, false},
          {MenuItemId::N10, "-", "", true, true, false},
          {MenuItemId::N6, "Закрити регулятор", "menu-close", true, true, false},
      }} {}

const MenuItem& ContextMenu::item(MenuItemId id) const {
    return items_[static_cast<std::size_t>(id)];
}

MenuItem& ContextMenu::at(MenuItemId id) {
    return items_[static_cast<std::size_t>(id)];
}

// N1 and N3 swap, so exactly one is visible. For example, shown without canHide gives N1 visible,
// N3 hidden and N2 disabled but still visible.
void ContextMenu::setIconShown(bool shown, bool canHide) {
    at(MenuItemId::N1).visible = shown;
    at(MenuItemId::N3).visible = !shown;
    at(MenuItemId::N2).enabled = shown && canHide;
}

// N9 and N11 are likewise never visible together.
void ContextMenu::setMiniMode(bool mini) {
    at(MenuItemId::N9).visible = !mini;
    at(MenuItemId::N11).visible = mini;
}

void ContextMenu::setSnapTicked(bool ticked) {
    at(MenuItemId::N4).checked = ticked;
}
