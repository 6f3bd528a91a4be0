#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ports/geometry.h"
#include "ports/strip_view.h"

// The context menu as the core describes it, made into a pop-up menu each time it opens (Win32
// menus have no hidden items: a hidden item is one left out), with its glyphs beside the captions
// and the tick on the snap item. The glyphs have soft edges: the menu asks its owner window to draw
// them (measure and draw below), at the owner's scale, and they are blended over whatever the
// menu's background is.
class StripMenu {
public:
    explicit StripMenu(HINSTANCE instance) : instance_(instance) {}
    ~StripMenu();
    StripMenu(const StripMenu&) = delete;
    StripMenu& operator=(const StripMenu&) = delete;

    // The items, top to bottom, as the core last presented them.
    void setItems(const std::vector<MenuItemView>& items) { items_ = items; }
    // Runs the menu modally with its top-left corner at a screen point; the item chosen, if any.
    std::optional<MenuItemId> track(HWND owner, Point at);
    bool isOpen() const { return open_; }
    // Ends the open menu, as a dismissal.
    void close();

    // The menu as it would open now; the caller destroys it.
    HMENU build();

    // The owner window's WM_MEASUREITEM and WM_DRAWITEM for a glyph, at the owner's scale (dots
    // per inch); false for anything else.
    bool measure(MEASUREITEMSTRUCT& item, int dpi);
    bool draw(const DRAWITEMSTRUCT& item, int dpi);

private:
    HBITMAP glyph(const std::string& name, int dpi);
    // The glyph of the item with that command, if it has one.
    HBITMAP glyphOf(UINT command, int dpi);
    void forgetGlyphs();

    HINSTANCE instance_;
    // The item a command stands for: its id plus one, as commands start from 1.
    const MenuItemView* itemOf(UINT command) const;

    std::vector<MenuItemView> items_;
    std::map<std::string, HBITMAP> glyphs_;  // loaded when first shown, at glyphDpi_
    int glyphDpi_ = 0;
    bool open_ = false;
};
