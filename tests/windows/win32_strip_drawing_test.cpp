// What the strip draws, at each screen scale, read back through WM_PRINTCLIENT under Wine: the
// pictures from images made for the scale's own size, every pixel either fully a picture's or the
// key (never a blend of the two), the mini strip's label whole; and the strip made again at a new
// scale when the system says its scale changed.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "adapters/win32/dpi_scale.h"
#include "adapters/win32/pictures.h"
#include "adapters/win32/wide_text.h"
#include "adapters/win32/window_dpi.h"
#include "tests/windows/view_test_support.h"

namespace {

using namespace view_test;
using windows_test::pumpUntil;

constexpr std::uint32_t Key = 0x0000FF;  // RGB(0, 0, 255) as a 32-bit DIB holds it
constexpr std::uint32_t Black = 0x000000;

// A 32-bit picture, top row first, each pixel 0x00RRGGBB.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> at;
    std::uint32_t& operator()(int x, int y) { return at[static_cast<std::size_t>(y) * width + x]; }
};

// Draws into a fresh 32-bit DIB with a DC of its own.
template <typename Draw>
Pixels drawn(int width, int height, std::uint32_t background, Draw draw) {
    Pixels p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, background)};
    std::uint32_t* pixels = nullptr;
    const HBITMAP bitmap = makeBitmap(width, height, pixels);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    std::copy(p.at.begin(), p.at.end(), pixels);
    draw(dc);
    GdiFlush();
    for (std::size_t i = 0; i < p.at.size(); ++i) {
        p.at[i] = pixels[i] & 0xFFFFFF;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return p;
}

// What the strip window draws on itself, as it would paint it.
Pixels printed(HWND strip) {
    RECT client{};
    GetClientRect(strip, &client);
    return drawn(client.right, client.bottom, 0xFEFEFE, [strip](HDC dc) {
        SendMessageW(strip, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    });
}

// The sizes of an icon's 32-bit images, as the program's resources hold them.
std::vector<int> imageSizes(const wchar_t* icon) {
    std::vector<int> sizes;
    const HRSRC found = FindResourceW(GetModuleHandleW(nullptr), icon, RT_GROUP_ICON);
    const auto* group =
        found ? static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found))) : nullptr;
    if (!group) {
        return sizes;
    }
    const WORD count = *reinterpret_cast<const WORD*>(group + 4);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = group + 6 + i * 14;  // width, height, colours, reserved, planes, bits, ...
        if (*reinterpret_cast<const WORD*>(entry + 6) == 32 && entry[0] == entry[1]) {
            sizes.push_back(entry[0] ? entry[0] : 256);
        }
    }
    return sizes;
}

struct Picture {
    ControlId id;
    const char* name;
    const wchar_t* resource;
};
// In the order they are drawn: a later one covers an earlier one.
constexpr Picture Pictures[] = {Picture{ControlId::VolumeUp, "volume-up", L"VOLUME_UP"},
                                Picture{ControlId::VolumeDown, "volume-down", L"VOLUME_DOWN"},
                                Picture{ControlId::MoveHandle, "move-handle", L"MOVE_HANDLE"},
                                Picture{ControlId::ClosePicture, "close", L"CLOSE"}};

// What the strip must show at a scale: the key, and over it each picture of the layout from its
// image of the scale's size, a pixel covered at least half opaque in its own colour (the key's very
// colour moved off it by one step), any other leaving what lies beneath. Fails the test when an
// image of that size is missing: the pictures are drawn for each scale, never enlarged.
Pixels expectedPictures(const StripLayout& layout, const DpiScale& scale) {
    const int size = scale.toDevice(24);
    Pixels p{scale.toDevice(layout.width()), scale.toDevice(StripLayout::Height), {}};
    p.at.assign(static_cast<std::size_t>(p.width) * p.height, Key);
    for (const Picture& picture : Pictures) {
        const std::vector<int> sizes = imageSizes(picture.resource);
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end())
            << picture.name << " has no image of " << size << " pixels";
        const PictureImage image = loadPictureImage(GetModuleHandleW(nullptr), picture.name, size);
        EXPECT_EQ(image.size, size) << picture.name;
        const ControlView view = layout.control(picture.id);
        if (!view.visible) {
            continue;
        }
        const Rect at = scale.toDevice(view.bounds);
        for (int y = 0; y < image.size; ++y) {
            for (int x = 0; x < image.size; ++x) {
                const std::uint32_t pixel = image.pixels[static_cast<std::size_t>(y) * image.size + x];
                const int px = at.left + x, py = at.top + y;
                if (pixel >> 24 >= 128 && px >= 0 && py >= 0 && px < p.width && py < p.height) {
                    p(px, py) = (pixel & 0xFFFFFF) == Key ? Key - 1 : pixel & 0xFFFFFF;
                }
            }
        }
    }
    return p;
}

// The label's text as the system draws it in the strip's label font, black where its pixels come
// out darker than half, at the label's top-left corner.
void addLabel(Pixels& p, HWND strip, const StripLayout& layout, const DpiScale& scale) {
    const ControlView label = layout.control(ControlId::MiniLabel);
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(strip, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    const std::wstring text = toWide(label.text);
    const Rect at = scale.toDevice(label.bounds);
    const Pixels alone = drawn(p.width, p.height, 0xFFFFFF, [&](HDC dc) {
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        TextOutW(dc, at.left, at.top, text.c_str(), static_cast<int>(text.size()));
    });
    int right = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t c = alone.at[static_cast<std::size_t>(y) * p.width + x];
            if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128) {
                p(x, y) = Black;
                right = std::max(right, x + 1);
            }
        }
    }
    EXPECT_GT(right, at.left) << "no text";
}

// Where the strip's pixels differ from what it must show: how many, and the first few.
std::string differences(Pixels& actual, Pixels& expected) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", not " +
               std::to_string(expected.width) + "x" + std::to_string(expected.height);
    }
    int count = 0;
    std::string first;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (actual(x, y) != expected(x, y) && ++count <= 5) {
                char line[80];
                std::snprintf(line, sizeof line, " (%d,%d): %06X, not %06X;", x, y, actual(x, y),
                              expected(x, y));
                first += line;
            }
        }
    }
    return count ? std::to_string(count) + " pixels differ:" + first : "";
}

void push(Win32WindowSystem& window, const StripLayout& layout) {
    window.setBounds(Rect::fromSize(0, 0, layout.width(), StripLayout::Height));
    window.present(viewOf(layout));
}

TEST(StripDrawing, EachScaleShowsThePicturesFromImagesOfItsOwnSizeNeverBlendedWithTheKey) {
    struct Case {
        int dpi;
        bool mini;
    };
    for (const Case c : {Case{96, false}, Case{120, false}, Case{144, false}, Case{192, false},
                         Case{96, true}, Case{192, true}}) {
        Win32WindowSystem window{GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE, AppTitle, c.dpi};
        const HWND strip = window.strip().handle();
        ASSERT_NE(strip, nullptr) << "no window: is DISPLAY set?";
        StripLayout layout;
        layout.setMiniMode(c.mini);
        push(window, layout);
        const DpiScale scale(c.dpi);

        Pixels expected = expectedPictures(layout, scale);
        if (c.mini) {
            addLabel(expected, strip, layout, scale);
        }
        Pixels actual = printed(strip);
        EXPECT_EQ(differences(actual, expected), "") << c.dpi << " dpi" << (c.mini ? ", mini" : "");
    }
}

// Scales between those the pictures were drawn for take a larger image made smaller: each pixel
// the average of the area it covers, weighed by coverage, so that no see-through pixel darkens an
// edge. Larger than the largest, they are filtered, never a pixel repeated.
TEST(PictureSizes, BetweenTheDrawnSizesThePicturesAreAveragedAndNeverBlocky) {
    constexpr std::uint32_t Red = 0xFFFF0000, Blue = 0xFF0000FF, Clear = 0x00000000;
    struct Case {
        const char* what;
        PictureImage from;
        int size;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"a quarter covered: a quarter opaque, in its own colour",
         {2, {Red, Clear, Clear, Clear}},
         1,
         {0x40FF0000}},
        {"halves of two colours", {2, {Red, Blue, Red, Blue}}, 1, {0xFF800080}},
        {"larger: blended between neighbours, not repeated",
         {2, {Red, Blue, Red, Blue}},
         4,
         {Red, 0xFFBF0040, 0xFF4000BF, Blue, Red, 0xFFBF0040, 0xFF4000BF, Blue, Red, 0xFFBF0040, 0xFF4000BF,
          Blue, Red, 0xFFBF0040, 0xFF4000BF, Blue}},
    };
    for (const Case& c : cases) {
        const PictureImage result = resizePicture(c.from, c.size);
        EXPECT_EQ(result.size, c.size) << c.what;
        EXPECT_EQ(result.pixels, c.expected) << c.what;
    }
    // At 225 % (54 pixels) the program's pictures come from their 60-pixel images.
    for (const Picture& picture : Pictures) {
        const PictureImage image = loadPictureImage(GetModuleHandleW(nullptr), picture.name, 54);
        EXPECT_EQ(image.size, 54) << picture.name;
        EXPECT_EQ(image.pixels,
                  resizePicture(loadPictureImage(GetModuleHandleW(nullptr), picture.name, 60), 54).pixels)
            << picture.name;
    }
}

// A glyph resource of the program's as a menu draws it, blended over the DC at its top-left corner:
// a 32-bit bitmap (100 %), or a PNG image (the larger scales), read as an icon the system decodes;
// its pixels premultiplied.
void blendGlyph(HDC dc, const wchar_t* resource, bool png) {
    HBITMAP bitmap = nullptr;
    if (png) {
        const HRSRC found = FindResourceW(nullptr, resource, MAKEINTRESOURCEW(10));
        ASSERT_NE(found, nullptr) << toUtf8(resource);
        const HICON icon =
            CreateIconFromResourceEx(static_cast<BYTE*>(LockResource(LoadResource(nullptr, found))),
                                     SizeofResource(nullptr, found), TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
        ICONINFO info{};
        ASSERT_TRUE(icon && GetIconInfo(icon, &info)) << toUtf8(resource);
        bitmap = static_cast<HBITMAP>(CopyImage(info.hbmColor, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    } else {
        bitmap = static_cast<HBITMAP>(
            LoadImageW(GetModuleHandleW(nullptr), resource, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    }
    DIBSECTION dib{};
    ASSERT_TRUE(bitmap && GetObjectW(bitmap, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBitsPixel == 32)
        << toUtf8(resource);
    auto* byte = static_cast<std::uint8_t*>(dib.dsBm.bmBits);
    for (long i = 0; i < dib.dsBm.bmWidthBytes / 4 * dib.dsBm.bmHeight; ++i, byte += 4) {
        for (int c = 0; c < 3; ++c) {
            byte[c] = static_cast<std::uint8_t>((byte[c] * byte[3] + 127) / 255);
        }
    }
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    GdiAlphaBlend(dc, 0, 0, dib.dsBm.bmWidth, dib.dsBm.bmHeight, memory, 0, 0, dib.dsBm.bmWidth,
                  dib.dsBm.bmHeight, blend);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

MenuItemView glyphItem(MenuItemId id, const char* caption, const char* glyph) {
    MenuItemView item;
    item.id = id;
    item.caption = caption;
    item.glyph = glyph;
    return item;
}

// What the strip's menu is told a glyph measures, the command being the item's role plus one.
SIZE measuredGlyph(HWND strip, MenuItemId id) {
    MEASUREITEMSTRUCT item{};
    item.CtlType = ODT_MENU;
    item.itemID = static_cast<UINT>(id) + 1;
    EXPECT_TRUE(SendMessageW(strip, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&item)));
    return SIZE{static_cast<LONG>(item.itemWidth), static_cast<LONG>(item.itemHeight)};
}

// The menu's glyphs at the strip's scale: measured at the glyph's size at 100 % scaled (halves up),
// and drawn from the bitmap made for that scale where there is one (at 150 %, the 150 % drawing,
// never the 100 % one made larger); between the drawn scales, from the next larger one made
// smaller. The strip's scale changing, the glyphs follow.
TEST(MenuGlyphs, TheGlyphsAreMeasuredAndDrawnAtTheStripsScale) {
    struct Case {
        int dpi;
        const wchar_t* drawnFor;  // the bitmap drawn for the scale; nullptr between them
    };
    for (const Case c : {Case{96, L"MENU_CLOSE"}, Case{120, L"MENU_CLOSE_125"}, Case{144, L"MENU_CLOSE_150"},
                         Case{192, L"MENU_CLOSE_200"}, Case{216, nullptr}}) {
        Win32WindowSystem window{GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE, AppTitle, c.dpi};
        const HWND strip = window.strip().handle();
        ASSERT_NE(strip, nullptr) << "no window: is DISPLAY set?";
        window.present(viewOf(StripLayout(), {},
                              {glyphItem(MenuItemId::Close, "Закрити регулятор", "menu-close"),
                               glyphItem(MenuItemId::FullMode, "Повний режим", "menu-full")}));
        const DpiScale scale(c.dpi);
        const SIZE close = measuredGlyph(strip, MenuItemId::Close);
        EXPECT_EQ(close.cx, scale.toDevice(32)) << c.dpi;
        EXPECT_EQ(close.cy, scale.toDevice(32)) << c.dpi;
        const SIZE full = measuredGlyph(strip, MenuItemId::FullMode);
        EXPECT_EQ(full.cx, scale.toDevice(60)) << c.dpi;
        EXPECT_EQ(full.cy, scale.toDevice(36)) << c.dpi;

        const int size = scale.toDevice(32);
        Pixels actual = drawn(size, size, 0xFFFFFF, [&](HDC dc) {
            DRAWITEMSTRUCT item{};
            item.CtlType = ODT_MENU;
            item.itemID = static_cast<UINT>(MenuItemId::Close) + 1;
            item.hDC = dc;
            item.rcItem = RECT{0, 0, size, size};
            SendMessageW(strip, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
        });
        if (c.drawnFor) {
            Pixels expected =
                drawn(size, size, 0xFFFFFF, [&](HDC dc) { blendGlyph(dc, c.drawnFor, c.dpi != 96); });
            EXPECT_EQ(differences(actual, expected), "") << c.dpi << " dpi";
        } else {
            // The disc fills the glyph's place: drawn across most of it, top to bottom.
            int top = size, bottom = -1;
            for (int y = 0; y < size; ++y) {
                if (actual(size / 2, y) != 0xFFFFFF) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
            EXPECT_GE(bottom - top + 1, size * 8 / 10)
                << c.dpi << " dpi: drawn from " << top << " to " << bottom;
        }
    }

    Win32WindowSystem window{GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE, AppTitle, 96};
    window.present(
        viewOf(StripLayout(), {}, {glyphItem(MenuItemId::Close, "Закрити регулятор", "menu-close")}));
    EXPECT_EQ(measuredGlyph(window.strip().handle(), MenuItemId::Close).cx, 32);
    RECT suggested{0, 0, 464, 33};
    SendMessageW(window.strip().handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(measuredGlyph(window.strip().handle(), MenuItemId::Close).cx, 48) << "not at the new scale";
}

// Where the system cannot tell a window's own scale (Windows 8.1, and Windows 10 before 1607), the
// strip takes that of the monitor it is on, so that one made on a monitor of another scale is laid
// out for it from the start; the system's scale only where neither can be had. Wine tells a
// window's own, and has one scale for every monitor: the older ways are handed to the strip here,
// the monitor's answering for a monitor at 150 %.
HMONITOR askedMonitor = nullptr;
int askedKind = -1;

TEST(StripScale, WithoutTheWindowsOwnScaleTheStripTakesItsMonitorsAndOnlyThenTheSystems) {
    const DpiQueries::ForWindow windowAt120 = [](HWND) -> UINT { return 120; };
    const DpiQueries::ForWindow windowUnknown = [](HWND) -> UINT { return 0; };
    const DpiQueries::ForMonitor monitorAt150 = [](HMONITOR monitor, int kind, UINT* x, UINT* y) -> HRESULT {
        askedMonitor = monitor;
        askedKind = kind;
        *x = *y = 144;
        return S_OK;
    };
    const DpiQueries::ForMonitor monitorUnknown = [](HMONITOR, int, UINT*, UINT*) -> HRESULT {
        return E_INVALIDARG;
    };
    const HDC screen = GetDC(nullptr);
    const int systems = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    struct Case {
        const char* what;
        DpiQueries queries;
        int dpi;
    };
    const Case cases[] = {
        {"the window's own", {windowAt120, monitorAt150}, 120},
        {"the monitor's, where the window's own cannot be asked for", {nullptr, monitorAt150}, 144},
        {"the monitor's, where the window's own is unknown", {windowUnknown, monitorAt150}, 144},
        {"the system's, where neither can be asked for", {nullptr, nullptr}, systems},
        {"the system's, where the monitor's is unknown", {nullptr, monitorUnknown}, systems},
    };
    for (const Case& c : cases) {
        askedMonitor = nullptr;
        askedKind = -1;
        StripWindow strip(GetModuleHandleW(nullptr), 0, c.queries);
        ASSERT_NE(strip.handle(), nullptr) << "no window: is DISPLAY set?";
        EXPECT_EQ(strip.dpi(), c.dpi) << c.what;
        if (c.dpi == 144) {
            EXPECT_EQ(askedMonitor, MonitorFromWindow(strip.handle(), MONITOR_DEFAULTTONEAREST)) << c.what;
            EXPECT_EQ(askedKind, DpiQueries::EffectiveDpi) << c.what;
        }
        // Laid out at that scale.
        strip.setBounds(Rect::fromSize(0, 0, 309, 22));
        RECT r{};
        GetWindowRect(strip.handle(), &r);
        EXPECT_EQ(r.right - r.left, DpiScale(c.dpi).toDevice(309)) << c.what;
    }
}

std::vector<LONG> corners(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// The system moved the strip to a monitor of another scale (or the scale changed): the strip takes
// the rectangle it suggests at the new scale, with the bar, the pictures, the tooltips and the
// pointer at the new scale, and tells the core, from the loop, where it is now in its units.
TEST(DpiChange, TheStripIsMadeAgainAtTheNewScaleWhereTheSystemSuggests) {
    Win32WindowSystem window{GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE, AppTitle, 96};
    const HWND strip = window.strip().handle();
    ASSERT_NE(strip, nullptr) << "no window: is DISPLAY set?";
    std::vector<Event> events;
    window.setSink([&events](const Event& e) { events.push_back(e); });
    StripLayout layout;
    push(window, layout);
    window.setBounds(Rect::fromSize(100, 100, 309, 22));
    window.setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return window.strip().tooltips() != nullptr; }));

    struct Case {
        int dpi;
        RECT suggested;
        Point told;     // the place the core hears, in its units at the new scale
        RECT bar;       // in the strip's pixels
        POINT upTip;    // a pixel of "Звук +" next to "Закрити"
        POINT pressed;  // in the strip's pixels, and
        Point at;       // where the core hears it
    };
    const Case cases[] = {
        {192, {400, 300, 1018, 344}, {200, 150}, {90, 6, 528, 40}, {571, 10}, {31, 17}, {15, 8}},
        {144, {30, 90, 494, 123}, {20, 60}, {68, 5, 396, 30}, {428, 10}, {31, 17}, {20, 11}},
        {96, {50, 70, 359, 92}, {50, 70}, {45, 3, 264, 20}, {285, 10}, {31, 17}, {31, 17}},
    };
    for (const Case& c : cases) {
        events.clear();
        RECT suggested = c.suggested;
        SendMessageW(strip, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&suggested));
        EXPECT_TRUE(events.empty()) << c.dpi << ": told inside the system's call";
        EXPECT_EQ(window.strip().dpi(), c.dpi);

        RECT r{};
        GetWindowRect(strip, &r);
        EXPECT_EQ(corners(r), corners(c.suggested)) << c.dpi;
        RECT b{};
        GetWindowRect(window.strip().bar(), &b);
        MapWindowPoints(nullptr, strip, reinterpret_cast<POINT*>(&b), 2);
        EXPECT_EQ(corners(b), corners(c.bar)) << c.dpi;

        Pixels expected = expectedPictures(layout, DpiScale(c.dpi));
        Pixels actual = printed(strip);
        EXPECT_EQ(differences(actual, expected), "") << c.dpi << " dpi";

        EXPECT_EQ(tooltipAt(window.strip().tooltips(), strip, c.upTip), L"Звук +") << c.dpi;
        EXPECT_EQ(tooltipAt(window.strip().tooltips(), strip, POINT{c.upTip.x + 2, c.upTip.y}), L"Закрити")
            << c.dpi;

        settle();
        ASSERT_EQ(events.size(), 1u) << c.dpi;
        ASSERT_TRUE(std::holds_alternative<WindowMoved>(events[0])) << c.dpi;
        EXPECT_EQ(std::get<WindowMoved>(events[0]).at, c.told) << c.dpi;
        // The core's answer, as it gives it: the place it was told.
        window.setBounds(Rect::fromSize(c.told.x, c.told.y, 309, 22));
        GetWindowRect(strip, &r);
        EXPECT_EQ(corners(r), corners(c.suggested)) << c.dpi << ": the core's answer moved it";

        events.clear();
        SendMessageW(strip, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.pressed.x, c.pressed.y));
        SendMessageW(strip, WM_LBUTTONUP, 0, MAKELPARAM(c.pressed.x, c.pressed.y));
        ASSERT_EQ(events.size(), 2u) << c.dpi;
        EXPECT_EQ(std::get<MousePress>(events[0]).at, c.at) << c.dpi;
    }
}

}  // namespace
