#include "adapters/win32/menu_glyphs.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/win32/pictures.h"

namespace {

// The scales, in per cent, the build draws the glyphs for; 100 % is the glyph's own resource.
constexpr int Scales[] = {100, 125, 150, 175, 200, 250, 300, 400};

struct Glyph {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, straight alpha, top row first
};

// A glyph's bitmap as the resource holds it.
Glyph readGlyph(HINSTANCE instance, const std::wstring& resource) {
    Glyph glyph;
    const auto bitmap =
        static_cast<HBITMAP>(LoadImageW(instance, resource.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    DIBSECTION dib{};
    if (bitmap && GetObjectW(bitmap, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBitsPixel == 32 &&
        dib.dsBm.bmBits) {
        glyph.width = dib.dsBm.bmWidth;
        glyph.height = dib.dsBm.bmHeight;
        glyph.pixels.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
        const bool bottomUp = dib.dsBmih.biHeight > 0;
        const auto* rows = static_cast<const char*>(dib.dsBm.bmBits);
        for (int y = 0; y < glyph.height; ++y) {
            const int row = bottomUp ? glyph.height - 1 - y : y;
            std::memcpy(&glyph.pixels[static_cast<std::size_t>(y) * glyph.width],
                        rows + static_cast<std::size_t>(row) * dib.dsBm.bmWidthBytes,
                        static_cast<std::size_t>(glyph.width) * 4);
        }
    }
    if (bitmap) {
        DeleteObject(bitmap);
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
    const Glyph own = readGlyph(instance, resource);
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
    Glyph source = scale == 100 ? own : readGlyph(instance, resource + L"_" + std::to_wstring(scale));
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
