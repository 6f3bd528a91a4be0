/*
 * Loads icons and bitmaps from a module's resources, either as GDI handles or as plain arrays of
 * straight-alpha 0xAARRGGBB pixels. For an array, the icon group is searched for the most suitable
 * 32-bit image, that image is decoded top-down, and it is resampled if its size is not the one
 * asked for. Resampling works on colours weighted by alpha and returns to straight alpha at the
 * end. Failures come back as null handles or empty images.
 */
#include "adapters/win32/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Maps a picture's name to its resource's: "zoom-in" becomes "ZOOM_IN". Characters are widened one
// by one, so names should be ASCII.
std::wstring resourceName(std::string_view name) {
    std::wstring resource;
    for (const char c : name) {
        resource += c == '-' ? L'_' : static_cast<wchar_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return resource;
}

// A resource's bytes, as the module maps them; empty when it has none of that name and type.
std::string_view resourceBytes(HINSTANCE instance, const wchar_t* name, const wchar_t* type) {
    // The view points into the module's own mapping: there is nothing to free, and it holds as
    // long as the module stays loaded.
    const HRSRC found = FindResourceW(instance, name, type);
    const HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        return {};
    }
    return {static_cast<const char*>(bytes), SizeofResource(instance, found)};
}

// An icon group as the resource compiler stores it: a header and one entry per image, 2-byte packed.
#pragma pack(push, 2)
struct GroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
// 14 bytes when packed. Default alignment would pad it to 16, and the entries after the first
// would be read from the wrong offsets.
struct GroupEntry {
    BYTE width;  // 0 for 256
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;  // of the RT_ICON resource with the image
};
#pragma pack(pop)

// One 32-bit image of an icon: a BITMAPINFOHEADER of twice the height (colour and mask), the colour
// rows bottom-up, then the mask, which 32-bit images do without.
PictureImage readImage(std::string_view bytes, int size) {
    BITMAPINFOHEADER header{};
    if (bytes.size() < sizeof header) {
        return {};
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::size_t pixelCount = static_cast<std::size_t>(size) * size;
    // The header may be longer than the structure, so the pixel rows are found by biSize, and the
    // length check counts from there too.
    if (header.biSize < sizeof header || header.biWidth != size || header.biHeight != 2 * size ||
        header.biBitCount != 32 || header.biCompression != BI_RGB ||
        bytes.size() < header.biSize + pixelCount * 4) {
        return {};
    }
    PictureImage image{size, std::vector<std::uint32_t>(pixelCount)};
    const char* rows = bytes.data() + header.biSize;
    for (int y = 0; y < size; ++y) {
        // Flips the rows: for size 16, row 0 comes from stored row 15. Rows of 32-bit pixels have
        // no padding, so whole rows can be copied.
        std::memcpy(&image.pixels[static_cast<std::size_t>(y) * size],
                    rows + static_cast<std::size_t>(size - 1 - y) * size * 4, static_cast<std::size_t>(size) * 4);
    }
    return image;
}

// Premultiplied, as floating point: what resampling adds up.
struct Sum {
    // The colour sums carry the alpha as a factor, so a transparent pixel's colour adds nothing.
    // Half opaque red and half transparent green gives a = 127.5 and g = 0, which straight() turns
    // into 0x80FF0000, with no green fringe.
    double a = 0, r = 0, g = 0, b = 0;
    void add(std::uint32_t p, double weight) {
        const double alpha = (p >> 24) * weight;
        a += alpha;
        r += ((p >> 16) & 0xFF) * alpha;
        g += ((p >> 8) & 0xFF) * alpha;
        b += (p & 0xFF) * alpha;
    }
    void add(const Sum& s, double weight) {
        a += s.a * weight;
        r += s.r * weight;
        g += s.g * weight;
        b += s.b * weight;
    }
    std::uint32_t straight() const {
        const auto byte = [](double v) {
            return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
        };
        // Also keeps the divisions below from dividing by zero.
        if (a <= 0) {
            return 0;
        }
        return byte(a) << 24 | byte(r / a) << 16 | byte(g / a) << 8 | byte(b / a);
    }
};

// One axis's weights: for each target pixel, the source pixels it takes and how much of each.
struct Tap {
    int source;
    double weight;
};

// The weights of each target pixel add up to 1, so flat areas keep their colour. From 3 to 2, the
// ratio is 1.5: target 0 takes source 0 by 2/3 and source 1 by 1/3.
std::vector<std::vector<Tap>> taps(int from, int to) {
    std::vector<std::vector<Tap>> result(static_cast<std::size_t>(to));
    const double ratio = static_cast<double>(from) / to;
    for (int t = 0; t < to; ++t) {
        auto& row = result[static_cast<std::size_t>(t)];
        if (from > to) {
            // Smaller: the average of the source area the target pixel covers.
            const double begin = t * ratio, end = (t + 1) * ratio;
            for (int s = static_cast<int>(begin); s < from && s < end; ++s) {
                const double covered = std::min<double>(s + 1, end) - std::max<double>(s, begin);
                // Drops slivers that come only from floating-point rounding at a pixel border.
                if (covered > 1e-9) {
                    row.push_back({s, covered / ratio});
                }
            }
        } else {
            // Larger: bilinear between the two nearest source pixel centres.
            const double at = std::clamp((t + 0.5) * ratio - 0.5, 0.0, from - 1.0);
            const int low = static_cast<int>(at);
            const double part = at - low;
            row.push_back({low, 1 - part});
            if (part > 0 && low + 1 < from) {
                row.push_back({low + 1, part});
            }
        }
    }
    return result;
}

}  // namespace

// The icon is not shared, so the caller destroys it. Null when it cannot be loaded.
HICON loadPicture(HINSTANCE instance, std::string_view name, int size) {
    return static_cast<HICON>(LoadImageW(instance, resourceName(name).c_str(), IMAGE_ICON, size, size, 0));
}

// The caller owns the bitmap. It is loaded as a DIB section so that its pixels can be changed in
// place; one that is not 32-bit is returned as loaded.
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
        // Bytes lie in the order blue, green, red, alpha. Adding 127 rounds to nearest: 200 at
        // alpha 128 becomes 100.
        const unsigned alpha = pixel[3];
        for (int c = 0; c < 3; ++c) {
            pixel[c] = static_cast<std::uint8_t>((pixel[c] * alpha + 127) / 255);
        }
    }
    GdiFlush();
    return bitmap;
}

PictureImage loadPictureImage(HINSTANCE instance, std::string_view name, int size) {
    if (size <= 0) {
        return {};
    }
    const std::string_view group = resourceBytes(instance, resourceName(name).c_str(), RT_GROUP_ICON);
    GroupHeader header{};
    if (group.size() < sizeof header) {
        return {};
    }
    std::memcpy(&header, group.data(), sizeof header);
    // The image to start from: the exact size, else the smallest larger one, else the largest.
    const GroupEntry* best = nullptr;
    int bestSize = 0;
    for (std::size_t i = 0; i < header.count; ++i) {
        const std::size_t at = sizeof header + i * sizeof(GroupEntry);
        // The count in the header is not relied on beyond the bytes the resource has.
        if (group.size() < at + sizeof(GroupEntry)) {
            break;
        }
        const auto* entry = reinterpret_cast<const GroupEntry*>(group.data() + at);
        const int entrySize = entry->width ? entry->width : 256;
        if (entry->bitCount != 32 || entry->width != entry->height) {
            continue;
        }
        // Wanting 24 from 16, 48, 32: 16 is taken first, 48 replaces it as larger, then 32 as the
        // smaller one that still suffices. An exact match is never replaced.
        const bool better = !best || (bestSize < size ? entrySize > bestSize
                                                      : entrySize >= size && entrySize < bestSize);
        if (better) {
            best = entry;
            bestSize = entrySize;
        }
    }
    if (!best) {
        return {};
    }
    const PictureImage image =
        readImage(resourceBytes(instance, MAKEINTRESOURCEW(best->id), RT_ICON), bestSize);
    return image.size == size || image.empty() ? image : resizePicture(image, size);
}

PictureImage resizePicture(const PictureImage& image, int size) {
    if (image.empty() || size <= 0) {
        return {};
    }
    const int from = image.size;
    // Pictures are square, so one set of weights serves both axes.
    const auto weights = taps(from, size);
    // Across first, into premultiplied sums; then down.
    std::vector<Sum> across(static_cast<std::size_t>(from) * size);
    for (int y = 0; y < from; ++y) {
        for (int x = 0; x < size; ++x) {
            Sum& s = across[static_cast<std::size_t>(y) * size + x];
            for (const Tap& t : weights[static_cast<std::size_t>(x)]) {
                s.add(image.pixels[static_cast<std::size_t>(y) * from + t.source], t.weight);
            }
        }
    }
    PictureImage result{size, std::vector<std::uint32_t>(static_cast<std::size_t>(size) * size)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Sum s;
            for (const Tap& t : weights[static_cast<std::size_t>(y)]) {
                s.add(across[static_cast<std::size_t>(t.source) * size + x], t.weight);
            }
            result.pixels[static_cast<std::size_t>(y) * size + x] = s.straight();
        }
    }
    return result;
}

// The caller owns the bitmap, and pixels points into it, so it must not be used after the bitmap
// is deleted. On failure both are null.
HBITMAP makeBitmap(int width, int height, std::uint32_t*& pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down, so pixel (x, y) is at pixels[y * width + x].
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = static_cast<std::uint32_t*>(bits);
    return bitmap;
}
