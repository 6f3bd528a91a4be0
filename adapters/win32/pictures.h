#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The program's pictures, from its resources. A picture named "menu-close" is the resource
// MENU_CLOSE: icons (the program's, the window's and the strip's pictures, each with 32-bit images
// with alpha in the sizes the screens' scales need, rendered from the pictures' drawings when the
// program is built) and menu glyphs (32-bit bitmaps with alpha; see menu_glyphs.h).

// The resource's name for a picture's.
std::wstring pictureResource(std::string_view name);

// The icon's image nearest to size pixels square; nullptr when there is none. The caller destroys it.
HICON loadPicture(HINSTANCE instance, std::string_view name, int size);

// A picture's pixels, size by size, top row first, each 0xAARRGGBB with straight (not
// premultiplied) alpha.
struct PictureImage {
    int size = 0;
    std::vector<std::uint32_t> pixels;
    bool empty() const { return pixels.empty(); }
};

// An icon's picture at exactly size pixels square, read from the resource itself (no GDI object is
// made): the icon's 32-bit image of that size when it has one; else its nearest larger image made
// smaller, each pixel the average of the area it covers; else its largest made larger with
// bilinear filtering. Never a pixel simply repeated. Empty when the icon has no 32-bit image.
PictureImage loadPictureImage(HINSTANCE instance, std::string_view name, int size);

// The same resampling, for any square image of straight-alpha pixels.
PictureImage resizePicture(const PictureImage& image, int size);
// And for any image, top row first: width by height pixels to toWidth by toHeight.
std::vector<std::uint32_t> resizePixels(const std::vector<std::uint32_t>& pixels, int width, int height,
                                        int toWidth, int toHeight);

// A 32-bit bitmap whose pixels the program writes itself, each 0x00RRGGBB, top row first; nullptr
// (and pixels unset) when none is made. The caller deletes it.
HBITMAP makeBitmap(int width, int height, std::uint32_t*& pixels);
