#include "adapters/win32/menu_glyphs.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "adapters/win32/pictures.h"

namespace {

// The scales, in per cent, the build draws the glyphs for; 100 % is the glyph's own resource.
constexpr int Scales[] = {100, 125, 150, 175, 200, 250, 300, 400};

struct Glyph {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, straight alpha, top row first
};

// The pixels of a 32-bit DIB section or icon colour bitmap, top row first.
Glyph pixelsOf(HBITMAP bitmap) {
    Glyph glyph;
    BITMAP size{};
    if (!bitmap || !GetObjectW(bitmap, sizeof size, &size) || size.bmBitsPixel != 32) {
        return glyph;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.bmWidth;
    info.bmiHeader.biHeight = -size.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.bmWidth) * size.bmHeight);
    const HDC screen = GetDC(nullptr);
    const int rows =
        GetDIBits(screen, bitmap, 0, static_cast<UINT>(size.bmHeight), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows == size.bmHeight) {
        glyph = Glyph{size.bmWidth, size.bmHeight, std::move(pixels)};
    }
    return glyph;
}

// The glyph at 100 %: a 32-bit bitmap resource.
Glyph readBitmap(HINSTANCE instance, const std::wstring& resource) {
    const auto bitmap =
        static_cast<HBITMAP>(LoadImageW(instance, resource.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    Glyph glyph = pixelsOf(bitmap);
    if (bitmap) {
        DeleteObject(bitmap);
    }
    return glyph;
}

// The glyph at a larger scale: a PNG resource, which the system's icon reader decodes (Windows
// from Vista takes PNG images for icons), straight alpha kept.
Glyph readPng(HINSTANCE instance, const std::wstring& resource) {
    Glyph glyph;
    const HRSRC found = FindResourceW(instance, resource.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
    const HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    auto* bytes = loaded ? static_cast<BYTE*>(LockResource(loaded)) : nullptr;
    const HICON icon = bytes ? CreateIconFromResourceEx(bytes, SizeofResource(instance, found), TRUE,
                                                        0x00030000, 0, 0, LR_DEFAULTCOLOR)
                             : nullptr;
    ICONINFO info{};
    if (icon && GetIconInfo(icon, &info)) {
        glyph = pixelsOf(info.hbmColor);
        if (info.hbmColor) {
            DeleteObject(info.hbmColor);
        }
        DeleteObject(info.hbmMask);
    }
    if (icon) {
        DestroyIcon(icon);
    }
    return glyph;
}

int scaled(int length, int dpi) {
    return (length * dpi * 2 + 96) / 192;
}

}  // namespace

HBITMAP loadGlyph(HINSTANCE instance, std::string_view name, int dpi) {
    const std::wstring resource = pictureResource(name);
    // The size at 100 %, and so at this scale.
    const Glyph own = readBitmap(instance, resource);
    if (own.pixels.empty() || dpi <= 0) {
        return nullptr;
    }
    const int width = scaled(own.width, dpi), height = scaled(own.height, dpi);
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    // The first scale drawn at least as large, else the largest.
    int scale = Scales[std::size(Scales) - 1];
    for (const int s : Scales) {
        if (s * 96 >= dpi * 100) {
            scale = s;
            break;
        }
    }
    Glyph source = scale == 100 ? own : readPng(instance, resource + L"_" + std::to_wstring(scale));
    if (source.pixels.empty()) {
        source = own;
    }
    std::vector<std::uint32_t> pixels =
        source.width == width && source.height == height
            ? source.pixels
            : resizePixels(source.pixels, source.width, source.height, width, height);

    std::uint32_t* bits = nullptr;
    const HBITMAP bitmap = makeBitmap(width, height, bits);
    if (!bitmap || pixels.size() != static_cast<std::size_t>(width) * height) {
        if (bitmap) {
            DeleteObject(bitmap);
        }
        return nullptr;
    }
    // Menus blend premultiplied colours.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t p = pixels[i], alpha = p >> 24;
        const auto channel = [&](int shift) {
            return ((((p >> shift) & 0xFF) * alpha + 127) / 255) << shift;
        };
        bits[i] = alpha << 24 | channel(16) | channel(8) | channel(0);
    }
    GdiFlush();
    return bitmap;
}
