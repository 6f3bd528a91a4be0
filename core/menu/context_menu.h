#pragma once

#include <vector>

#include "ports/roles.h"
#include "ports/desktop_services.h"
#include "ports/strip_view.h"
#include "ports/volume.h"

// The context menu's items, top to bottom, and the three flags that set their states.
class ContextMenu {
public:
    ContextMenu();

    const std::vector<MenuItemView>& items() const { return items_; }
    const MenuItemView& item(MenuItemId id) const;

    // The icon is shown: "Приховати іконку" offered; otherwise "Показати іконку". The strip can
    // be hidden only while there is an icon to bring it back with.
    void setIconShown(bool shown, bool canHide);
    void setMiniMode(bool mini);
    // Mute ticked while the output is muted, whoever muted it; the outputs listed, the current one
    // ticked.
    void setVolume(bool available, bool muted, const Outputs& outputs);
    void setSoundSettings(bool available);
    void setStartWithSession(bool offered, bool enabled);
    // on: the strip holds the volume keys (or is to, once they are free).
    void setVolumeKeys(const VolumeKeys::State& state, bool on);
    bool snapTicked() const { return item(MenuItemId::SnapToEdges).checked; }
    void setSnapTicked(bool ticked);

private:
    MenuItemView& at(MenuItemId id);
    std::vector<MenuItemView> items_;
};
