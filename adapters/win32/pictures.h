#pragma once

#include <windows.h>

#include <string_view>

// The program's pictures, from its resources. A picture named "menu-close" is the resource
// MENU_CLOSE: icons (the program's, the window's and the strip's pictures, each with a 16 and a
// 24 pixel image of 32 bits with alpha) and menu glyphs (32-bit bitmaps with alpha).

// The icon's image nearest to size pixels square; nullptr when there is none. The caller destroys it.
HICON loadPicture(HINSTANCE instance, std::string_view name, int size);
// The glyph as a 32-bit bitmap with premultiplied alpha, as menus draw one; nullptr when there is
// none. The caller deletes it.
HBITMAP loadGlyph(HINSTANCE instance, std::string_view name);
