#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "ports/geometry.h"
#include "ports/roles.h"

enum class PointerShape { Arrow, Hand };

// What a control is to the user: a picture pressed like a button, the label, or the level bar.
enum class ControlKind { Button, Label, Bar };

// One control as a view draws it.
struct ControlView {
    ControlId id = ControlId::Background;
    ControlKind kind = ControlKind::Button;
    Rect bounds;  // in the strip's coordinates
    bool visible = false;
    std::string picture;  // the picture's name ("volume-up"); empty where the control has none
    std::string tooltip;  // empty: none
    PointerShape pointer = PointerShape::Arrow;
    std::string text;  // what a label shows
    friend bool operator==(const ControlView&, const ControlView&) = default;
};

// The level bar's numbers; its place and visibility are its control's.
struct BarView {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    bool muted = false;  // drawn in its muted style: the level is kept, nothing is heard
    friend bool operator==(const BarView&, const BarView&) = default;
};

// One item of the context menu as a view shows it.
struct MenuItemView {
    MenuItemId id = MenuItemId::Close;
    std::string caption;  // "-": a separator line
    std::string glyph;    // picture name, empty for none
    bool checkable = false;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    std::string key;   // which one of a list it is (an output's id); chosen, it comes back with it
    std::string hint;  // why it cannot be chosen, where the platform shows such a word; "" for none
    std::vector<MenuItemView> children;  // a submenu's items, top to bottom
    friend bool operator==(const MenuItemView&, const MenuItemView&) = default;
};

// Everything a view shows of the strip, as the core publishes it after each event. A view draws
// it and decides nothing by itself; screen readers read their names, roles and values from it.
struct StripView {
    std::string title;
    std::vector<ControlView> controls;  // topmost first: a later one lies under an earlier one
    BarView bar;
    std::vector<MenuItemView> menu;  // top to bottom
    bool iconShown = false;          // the icon is up in a notification area

    const ControlView* control(ControlId id) const {
        const auto it =
            std::find_if(controls.begin(), controls.end(), [id](const auto& c) { return c.id == id; });
        return it == controls.end() ? nullptr : &*it;
    }
    const MenuItemView* item(MenuItemId id) const {
        const auto it = std::find_if(menu.begin(), menu.end(), [id](const auto& i) { return i.id == id; });
        return it == menu.end() ? nullptr : &*it;
    }
    friend bool operator==(const StripView&, const StripView&) = default;
};

// The control that takes the pointer at a point of the strip: the topmost visible one whose bounds
// hold it; none over the strip's background. The core, the views and the simulated platform all
// ask this one.
inline const ControlView* controlAt(const std::vector<ControlView>& controls, Point at) {
    const auto it = std::find_if(controls.begin(), controls.end(),
                                 [at](const ControlView& c) { return c.visible && c.bounds.contains(at); });
    return it == controls.end() ? nullptr : &*it;
}
