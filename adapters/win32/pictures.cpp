/*
 * Turns named icon resources into pixels and rescales them. A name becomes a resource name, the
 * icon group's directory is searched for the 32-bit image that best fits the wanted size, and that
 * image is decoded into straight-alpha 0xAARRGGBB pixels, top row first. Where its size differs,
 * it is resampled in two passes, across and then down, on alpha-weighted sums, so that transparent
 * pixels lend no colour to their neighbours. Failures come back as empty images or null handles.
 * The functions share no state, so they need no order of calls.
 */
#include "adapters/win32/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// A resource's bytes, as the module maps them; empty when it has none of that name and type.
std::string_view resourceBytes(HINSTANCE instance, const wchar_t* name, const wchar_t* type) {
    // Nothing is freed: the view points into the module's own mapping and holds as long as the
    // module stays loaded.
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
    // For size 32 the header must say 64 rows, and at least 40 + 32 * 32 * 4 = 4136 bytes must be
    // there. An image stored as PNG does not pass, as its signature is read where the header's
    // fields should be.
    if (header.biSize < sizeof header || header.biWidth != size || header.biHeight != 2 * size ||
        header.biBitCount != 32 || header.biCompression != BI_RGB ||
        bytes.size() < header.biSize + pixelCount * 4) {
        return {};
    }
    PictureImage image{size, std::vector<std::uint32_t>(pixelCount)};
    const char* rows = bytes.data() + header.biSize;
    for (int y = 0; y < size; ++y) {
        // Turns the rows over: at size 16, target row 0 comes from stored row 15, 960 bytes into
        // the rows.
        std::memcpy(&image.pixels[static_cast<std::size_t>(y) * size],
                    rows + static_cast<std::size_t>(size - 1 - y) * size * 4, static_cast<std::size_t>(size) * 4);
    }
    return image;
}

// Premultiplied, as floating point: what resampling adds up.
struct Sum {
    double a = 0, r = 0, g = 0, b = 0;
    // The colour is weighted by its alpha as well, so dividing by the summed alpha later gives the
    // colour back.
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
        // No alpha means no colour to recover, and the divisions below would be by zero.
        // Otherwise, half opaque red and half transparent sum to a = 127.5 and r / a = 255, which
        // gives 0x80FF0000: the red is not darkened.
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

// The weights for one target pixel add up to 1, so brightness is kept. Equal sizes take the second
// branch and give one tap of weight 1, a plain copy.
std::vector<std::vector<Tap>> taps(int from, int to) {
    std::vector<std::vector<Tap>> result(static_cast<std::size_t>(to));
    const double ratio = static_cast<double>(from) / to;
    for (int t = 0; t < to; ++t) {
        auto& row = result[static_cast<std::size_t>(t)];
        if (from > to) {
            // Smaller: the average of the source area the target pixel covers.
            const double begin = t * ratio, end = (t + 1) * ratio;
            // From 3 pixels to 2 the ratio is 1.5: target 0 covers 0 to 1.5 and takes source 0
            // with weight 0.667 and source 1 with 0.333.
            for (int s = static_cast<int>(begin); s < from && s < end; ++s) {
                const double covered = std::min<double>(s + 1, end) - std::max<double>(s, begin);
                // Drops slivers that exist only through floating-point rounding at a pixel's edge.
                if (covered > 1e-9) {
                    row.push_back({s, covered / ratio});
                }
            }
        } else {
            // Larger: bilinear between the two nearest source pixel centres.
            const double at = std::clamp((t + 0.5) * ratio - 0.5, 0.0, from - 1.0);
            // From 2 pixels to 4, target 1 lies at 0.25 and takes 0.75 of source 0 and 0.25 of
            // source 1; targets 0 and 3 are clamped to the end pixels.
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

std::wstring pictureResource(std::string_view name) {
    std::wstring resource;
    for (const char c : name) {
        // Only ASCII letters are raised, whatever the locale: "mute-on" becomes "MUTE_ON".
        resource += c == '-' ? L'_' : static_cast<wchar_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return resource;
}

HICON loadPicture(HINSTANCE instance, std::string_view name, int size) {
    // Loaded without LR_SHARED, so the caller owns the icon and must destroy it.
    return static_cast<HICON>(LoadImageW(instance, pictureResource(name).c_str(), IMAGE_ICON, size, size, 0));
}

PictureImage loadPictureImage(HINSTANCE instance, std::string_view name, int size) {
    if (size <= 0) {
        return {};
    }
    const std::string_view group = resourceBytes(instance, pictureResource(name).c_str(), RT_GROUP_ICON);
    GroupHeader header{};
    if (group.size() < sizeof header) {
        return {};
    }
    std::memcpy(&header, group.data(), sizeof header);
    // The image to start from: the exact size, else the smallest larger one, else the largest.
    const GroupEntry* best = nullptr;
    int bestSize = 0;
    for (std::size_t i = 0; i < header.count; ++i) {
        // Packed, the header takes 6 bytes and an entry 14, so entry 1 starts at byte 20. A
        // directory shorter than its count ends the search with what was found so far.
        const std::size_t at = sizeof header + i * sizeof(GroupEntry);
        if (group.size() < at + sizeof(GroupEntry)) {
            break;
        }
        const auto* entry = reinterpret_cast<const GroupEntry*>(group.data() + at);
        const int entrySize = entry->width ? entry->width : 256;
        if (entry->bitCount != 32 || entry->width != entry->height) {
            continue;
        }
        // The result does not depend on the entries' order. For size 24 among 16, 32 and 48: 16 is
        // taken first, 32 replaces it for being larger, and 48 is refused because 32 already
        // suffices.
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
    return PictureImage{size, resizePixels(image.pixels, image.size, image.size, size, size)};
}

std::vector<std::uint32_t> resizePixels(const std::vector<std::uint32_t>& pixels, int width, int height,
                                        int toWidth, int toHeight) {
    // The caller must pass width * height pixels; only emptiness is checked here.
    if (pixels.empty() || width <= 0 || height <= 0 || toWidth <= 0 || toHeight <= 0) {
        return {};
    }
    const auto across = taps(width, toWidth);
    const auto down = taps(height, toHeight);
    // Across first, into premultiplied sums; then down.
    std::vector<Sum> rows(static_cast<std::size_t>(height) * toWidth);
    // The sums stay unrounded between the passes, so rounding happens once, in straight().
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < toWidth; ++x) {
            Sum& s = rows[static_cast<std::size_t>(y) * toWidth + x];
            for (const Tap& t : across[static_cast<std::size_t>(x)]) {
                s.add(pixels[static_cast<std::size_t>(y) * width + t.source], t.weight);
            }
        }
    }
    std::vector<std::uint32_t> result(static_cast<std::size_t>(toWidth) * toHeight);
    for (int y = 0; y < toHeight; ++y) {
        for (int x = 0; x < toWidth; ++x) {
            Sum s;
            for (const Tap& t : down[static_cast<std::size_t>(y)]) {
                s.add(rows[static_cast<std::size_t>(t.source) * toWidth + x], t.weight);
            }
            result[static_cast<std::size_t>(y) * toWidth + x] = s.straight();
        }
    }
    return result;
}

HBITMAP makeBitmap(int width, int height, std::uint32_t*& pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top down, so pixel (x, y) is at y * width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The pixels belong to the bitmap and go with it when the caller deletes it; on failure both
    // are null.
    pixels = static_cast<std::uint32_t*>(bits);
    return bitmap;
}
