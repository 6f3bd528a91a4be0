#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/events.h"
#include "ports/geometry.h"
#include "ports/strip_view.h"

// The context menu as the core describes it, made into a pop-up menu each time it opens (Win32
// menus have no hidden items: a hidden item is one left out), with its glyphs beside the captions,
// the ticks on the checkable items, and a submenu for an item that has items of its own (the
// outputs, each a one-of-many choice with the current one marked). The glyphs have soft edges: the
// menu asks its owner window to draw them (measure and draw below), at the owner's scale, and they
// are blended over whatever the menu's background is. An item's hint has no place in a Windows
// menu, which shows no tooltips: a disabled item is greyed, as Windows greys them.
//
// The menu shows the items it opened with: items presented while it is open take its place once it
// has closed, so that the one chosen is the one that was shown.
class StripMenu {
public:
    explicit StripMenu(HINSTANCE instance) : instance_(instance) {}
    ~StripMenu();
    StripMenu(const StripMenu&) = delete;
    StripMenu& operator=(const StripMenu&) = delete;

    // The items, top to bottom, as the core last presented them.
    void setItems(const std::vector<MenuItemView>& items);
    // Runs the menu modally with its top-left corner at a screen point; the item chosen, if any,
    // with its key (which output).
    std::optional<MenuChoice> track(HWND owner, Point at);
    bool isOpen() const { return open_; }
    // Ends the open menu, as a dismissal.
    void close();
    // The key of the item last chosen, once: the owner tells the choice from its loop.
    std::string takeChosenKey() { return std::exchange(chosenKey_, {}); }

    // The menu as it would open now; the caller destroys it. Top-level items have their role plus
    // one as their command; the items of a submenu come from FirstChildCommand on, in order.
    HMENU build();
    static constexpr UINT FirstChildCommand = 0x1000;

    // The owner window's WM_MEASUREITEM and WM_DRAWITEM for a glyph, at the owner's scale (dots
    // per inch); false for anything else.
    bool measure(MEASUREITEMSTRUCT& item, int dpi);
    bool draw(const DRAWITEMSTRUCT& item, int dpi);

private:
    HMENU buildMenu(const std::vector<MenuItemView>& items, UINT& nextChild, bool submenu);
    HBITMAP glyph(const std::string& name, int dpi);
    // The glyph of the item with that command, if it has one.
    HBITMAP glyphOf(UINT command, int dpi);
    void forgetGlyphs();
    // The item a command stands for (a submenu's handle too, as some systems tell that instead).
    const MenuItemView* itemOf(UINT command) const;

    HINSTANCE instance_;
    std::vector<MenuItemView> items_;
    std::optional<std::vector<MenuItemView>> next_;  // presented while the menu was open
    std::map<UINT, const MenuItemView*> submenus_;   // of the menu last built, by their handle's low bits
    std::map<std::string, HBITMAP> glyphs_;          // loaded when first shown, at glyphDpi_
    int glyphDpi_ = 0;
    bool open_ = false;
    std::string chosenKey_;
};
