#include "adapters/win32/pictures.h"

#include <cstdint>
#include <string>

namespace {

std::wstring resourceName(std::string_view name) {
    std::wstring resource;
    for (const char c : name) {
        resource += c == '-' ? L'_' : static_cast<wchar_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return resource;
}

}  // namespace

HICON loadPicture(HINSTANCE instance, std::string_view name, int size) {
    return static_cast<HICON>(LoadImageW(instance, resourceName(name).c_str(), IMAGE_ICON, size, size, 0));
}

HBITMAP loadGlyph(HINSTANCE instance, std::string_view name) {
    auto* bitmap = static_cast<HBITMAP>(
        LoadImageW(instance, resourceName(name).c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    DIBSECTION dib{};
    if (!bitmap || GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 32 ||
        !dib.dsBm.bmBits) {
        return bitmap;
    }
    // The file holds straight alpha; menus blend premultiplied colours.
    auto* pixel = static_cast<std::uint8_t*>(dib.dsBm.bmBits);
    const std::size_t count = static_cast<std::size_t>(dib.dsBm.bmWidthBytes) * dib.dsBm.bmHeight / 4;
    for (std::size_t i = 0; i < count; ++i, pixel += 4) {
        const unsigned alpha = pixel[3];
        for (int c = 0; c < 3; ++c) {
            pixel[c] = static_cast<std::uint8_t>((pixel[c] * alpha + 127) / 255);
        }
    }
    GdiFlush();
    return bitmap;
}
