#include "core/menu/context_menu.h"

#include <algorithm>

namespace {

MenuItemView entry(MenuItemId id, const char* caption, const char* glyph, bool visible) {
    MenuItemView v;
    v.id = id;
    v.caption = caption;
    v.glyph = glyph;
    v.visible = visible;
    return v;
}

MenuItemView separator(MenuItemId id) {
    return entry(id, "-", "", true);
}

}  // namespace

ContextMenu::ContextMenu()
    : items_{
          entry(MenuItemId::HideToIcon, "Згорнути в іконку", "menu-minimise", true),
          separator(MenuItemId::SeparatorAfterHide),
          entry(MenuItemId::ShowIcon, "Показати іконку", "menu-icon-show", false),
          entry(MenuItemId::HideIcon, "Приховати іконку", "menu-icon-hide", true),
          separator(MenuItemId::SeparatorAfterIcon),
          entry(MenuItemId::SnapToEdges, "Захват вікна програми до екрану", "", true),
          separator(MenuItemId::SeparatorAfterSnap),
          entry(MenuItemId::MiniMode, "Міні режим", "menu-mini", true),
          entry(MenuItemId::FullMode, "Повний режим", "menu-full", false),
          separator(MenuItemId::SeparatorBeforeClose),
          entry(MenuItemId::Close, "Закрити регулятор", "menu-close", true),
      } {
    // The snap item ticks itself when chosen; it starts ticked.
    at(MenuItemId::SnapToEdges).checkable = true;
    at(MenuItemId::SnapToEdges).checked = true;
}

const MenuItemView& ContextMenu::item(MenuItemId id) const {
    return *std::find_if(items_.begin(), items_.end(), [id](const auto& i) { return i.id == id; });
}

MenuItemView& ContextMenu::at(MenuItemId id) {
    return *std::find_if(items_.begin(), items_.end(), [id](const auto& i) { return i.id == id; });
}

void ContextMenu::setIconShown(bool shown, bool canHide) {
    at(MenuItemId::HideIcon).visible = shown;
    at(MenuItemId::ShowIcon).visible = !shown;
    at(MenuItemId::HideToIcon).enabled = shown && canHide;
}

void ContextMenu::setMiniMode(bool mini) {
    at(MenuItemId::MiniMode).visible = !mini;
    at(MenuItemId::FullMode).visible = mini;
}

void ContextMenu::setSnapTicked(bool ticked) {
    at(MenuItemId::SnapToEdges).checked = ticked;
}
