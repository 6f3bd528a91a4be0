/*
 * Builds a fixed list of top-level items once; after that the setters change only flags, the
 * volume keys' hint and the children of the outputs item. Order and number of the top-level items
 * therefore stay put, and an item that does not apply is hidden or disabled, not removed. The
 * setters reach their items by id through at(), and callers read the result through items() or
 * item().
 */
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

// The visibility given here fits a strip in full mode with its icon shown and no outputs known.
// Items that depend on what the system offers start hidden until their setter reports them.
ContextMenu::ContextMenu()
    : items_{
          entry(MenuItemId::Outputs, "Пристрій виводу", "menu-output", false),
          entry(MenuItemId::Mute, "Вимкнути звук", "", true),
          entry(MenuItemId::SoundSettings, "Налаштування звуку", "menu-sound-settings", false),
          separator(MenuItemId::SeparatorAfterSound),
          entry(MenuItemId::HideToIcon, "Згорнути в іконку", "menu-minimise", true),
          separator(MenuItemId::SeparatorAfterHide),
          entry(MenuItemId::ShowIcon, "Показати іконку", "menu-icon-show", false),
          entry(MenuItemId::HideIcon, "Приховати іконку", "menu-icon-hide", true),
          separator(MenuItemId::SeparatorAfterIcon),
          entry(MenuItemId::SnapToEdges, "Захват вікна програми до екрану", "", true),
          entry(MenuItemId::StartWithSession, "Запускати разом із системою", "", false),
          entry(MenuItemId::VolumeKeys, "Клавіші гучності", "", false),
          separator(MenuItemId::SeparatorAfterSnap),
          entry(MenuItemId::MiniMode, "Міні режим", "menu-mini", true),
          entry(MenuItemId::FullMode, "Повний режим", "menu-full", false),
          separator(MenuItemId::SeparatorBeforeClose),
          entry(MenuItemId::Close, "Закрити регулятор", "menu-close", true),
      } {
    // The snap item ticks itself when chosen; it starts ticked.
    at(MenuItemId::SnapToEdges).checkable = true;
    at(MenuItemId::SnapToEdges).checked = true;
    for (const MenuItemId id : {MenuItemId::Mute, MenuItemId::StartWithSession, MenuItemId::VolumeKeys}) {
        at(id).checkable = true;
    }
    at(MenuItemId::Mute).enabled = false;
}

// Without an available output, mute is disabled and loses its tick even when muted is true, so no
// stale state shows.
void ContextMenu::setVolume(bool available, bool muted, const Outputs& outputs) {
    at(MenuItemId::Mute).enabled = available;
    at(MenuItemId::Mute).checked = available && muted;
    MenuItemView& list = at(MenuItemId::Outputs);
    list.visible = available && !outputs.list.empty();
    // The children are rebuilt from nothing on each call; without this, a second call would list
    // the outputs twice.
    list.children.clear();
    for (const Output& output : outputs.list) {
        MenuItemView choice = entry(MenuItemId::OutputChoice, output.name.c_str(), "", true);
        choice.key = output.id;
        choice.checkable = true;
        // The tick goes by id, not name, so two outputs with the same name stay apart. When no id
        // equals the current one, none is ticked.
        choice.checked = output.id == outputs.current;
        choice.enabled = outputs.switchable;
        list.children.push_back(choice);
    }
    // Where the system offers no way to switch, the list still names the outputs, and says why
    // none can be chosen.
    if (!outputs.switchable && list.visible) {
        MenuItemView note = entry(MenuItemId::OutputChoice, "Перемикання недоступне", "", true);
        note.enabled = false;
        // Two outputs that cannot be switched thus give three children, all disabled: both names,
        // then this note.
        list.children.push_back(note);
    }
}

void ContextMenu::setSoundSettings(bool available) {
    at(MenuItemId::SoundSettings).visible = available;
}

void ContextMenu::setStartWithSession(bool offered, bool enabled) {
    at(MenuItemId::StartWithSession).visible = offered;
    at(MenuItemId::StartWithSession).checked = offered && enabled;
}

void ContextMenu::setVolumeKeys(const VolumeKeys::State& state, bool on) {
    MenuItemView& keys = at(MenuItemId::VolumeKeys);
    keys.visible = state.availability != VolumeKeys::Availability::Absent;
    // Held by another program, they can be neither taken nor let go of; the item says why, in the
    // menu's words (the platform's own reason goes to standard error).
    const bool held = state.availability == VolumeKeys::Availability::Held && !on;
    // Held with on false disables the item and gives the hint; Held with on true leaves it enabled
    // and ticked, so the choice can still be taken back.
    keys.enabled = !held;
    keys.hint = held ? "Клавіші гучності вже використовує інша програма" : "";
    keys.checked = keys.visible && on;
}

const MenuItemView& ContextMenu::item(MenuItemId id) const {
    return *std::find_if(items_.begin(), items_.end(), [id](const auto& i) { return i.id == id; });
}

// The id must be one the constructor listed, because the search result is dereferenced without a
// test for the end. OutputChoice exists only among the children of the outputs item, so it cannot
// be looked up here.
MenuItemView& ContextMenu::at(MenuItemId id) {
    return *std::find_if(items_.begin(), items_.end(), [id](const auto& i) { return i.id == id; });
}

void ContextMenu::setIconShown(bool shown, bool canHide) {
    at(MenuItemId::HideIcon).visible = shown;
    at(MenuItemId::ShowIcon).visible = !shown;
    // This item is disabled rather than hidden, unlike the pair above, of which exactly one is
    // visible.
    at(MenuItemId::HideToIcon).enabled = shown && canHide;
}

void ContextMenu::setMiniMode(bool mini) {
    at(MenuItemId::MiniMode).visible = !mini;
    at(MenuItemId::FullMode).visible = mini;
}

void ContextMenu::setSnapTicked(bool ticked) {
    at(MenuItemId::SnapToEdges).checked = ticked;
}
