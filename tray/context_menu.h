#pragma once

#include <array>
#include <string_view>

#include "platform/ids.h"

struct MenuItem {
    MenuItemId id;
    std::string_view caption;  // "-" is a separator
    std::string_view glyph;    // picture name, empty for none
    bool visible;
    bool enabled;
    bool checked;
};

// The context menu's items, top to bottom, and the three flags that set their states.
class ContextMenu {
public:
    ContextMenu();

    const std::array<MenuItem, 11>& items() const { return items_; }
    const MenuItem& item(MenuItemId id) const;

    // The icon is shown: "Приховати іконку" offered; otherwise "Показати іконку". The strip can
    // be hidden only while there is an icon to bring it back with.
    void setIconShown(bool shown, bool canHide);
    void setMiniMode(bool mini);
    bool snapTicked() const { return item(MenuItemId::N4).checked; }
    void setSnapTicked(bool ticked);

private:
    MenuItem& at(MenuItemId id);
    std::array<MenuItem, 11> items_;
};
