#pragma once

#include <windows.h>

#include <string_view>

// A menu glyph at a scale (dots per inch), as a 32-bit bitmap with premultiplied alpha, as menus
// draw one: at the glyph's size at 100 % scaled, halves up. From its bitmap drawn for that scale
// where the program has one (100 %, and the larger scales the build draws: 125, 150, 175, 200,
// 250, 300 and 400 %), else from the next larger one made smaller (each pixel the average of what
// it covers), and past 400 % from the largest, filtered; never a small one simply enlarged.
// nullptr when the program has no such glyph. The caller deletes it.
HBITMAP loadGlyph(HINSTANCE instance, std::string_view name, int dpi);
