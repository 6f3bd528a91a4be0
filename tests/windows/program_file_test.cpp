// The built volume-strip.exe as Windows reads it without running it: the icon Explorer, shortcuts,
// a pinned taskbar button and Task Manager show (the file's first icon group), the version record
// that names the program and its makers, and a header that carries no build time.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "adapters/win32/wide_text.h"
#include "tests/windows/windows_temp_folder.h"

namespace {

std::wstring programPath() {
    // CMake gives the path on the Unix side; Wine maps Z: onto its root.
    std::wstring path = L"Z:" + toWide(STRIP_PROGRAM);
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : c;
    }
    return path;
}

// The program's file loaded for its resources only, as Explorer loads it.
class ProgramResources {
public:
    ProgramResources()
        : module_(LoadLibraryExW(programPath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ProgramResources() {
        if (module_) {
            FreeLibrary(module_);
        }
    }
    ProgramResources(const ProgramResources&) = delete;
    ProgramResources& operator=(const ProgramResources&) = delete;
    HMODULE module() const { return module_; }

private:
    HMODULE module_;
};

std::string resourceBytes(HMODULE module, const wchar_t* name, const wchar_t* type) {
    const HRSRC found = FindResourceW(module, name, type);
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

// One image of an icon group: its size and colour depth as the group lists it, and its bytes.
struct IconImage {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::string bytes;
    friend bool operator==(const IconImage&, const IconImage&) = default;
    friend void PrintTo(const IconImage& image, std::ostream* out) {
        *out << image.width << "x" << image.height << " in " << image.bits << " bits (" << image.bytes.size()
             << " bytes)";
    }
};

// A group's images in the group's order; empty when there is no such group.
std::vector<IconImage> iconGroup(HMODULE module, const wchar_t* name) {
    const std::string group = resourceBytes(module, name, RT_GROUP_ICON);
    std::vector<IconImage> images;
    if (group.size() < 6) {
        return images;
    }
    WORD count = 0;
    std::memcpy(&count, group.data() + 4, 2);
    for (WORD i = 0; i < count && group.size() >= 6u + (i + 1u) * 14u; ++i) {
        // width, height, colours, reserved, planes, bit count, bytes, id: 14 bytes, packed.
        const char* entry = group.data() + 6 + i * 14;
        WORD bits = 0;
        WORD id = 0;
        std::memcpy(&bits, entry + 6, 2);
        std::memcpy(&id, entry + 12, 2);
        const auto side = [](char c) { return c == 0 ? 256 : static_cast<unsigned char>(c); };
        images.push_back(
            {side(entry[0]), side(entry[1]), bits, resourceBytes(module, MAKEINTRESOURCEW(id), RT_ICON)});
    }
    return images;
}

// The first icon group the file holds, in the order Windows enumerates them: the one it shows
// for the file.
std::optional<std::wstring> firstIconGroup(HMODULE module) {
    std::optional<std::wstring> first;
    EnumResourceNamesW(
        module, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
            auto& result = *reinterpret_cast<std::optional<std::wstring>*>(found);
            result = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                                          : std::wstring(name);
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&first));
    return first;
}

// An icon's colour and mask pixels as 32-bit rows.
std::vector<std::uint32_t> pixelsOf(HICON icon) {
    ICONINFO info{};
    std::vector<std::uint32_t> pixels;
    if (!icon || !GetIconInfo(icon, &info)) {
        return pixels;
    }
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    BITMAPINFO wanted{};
    wanted.bmiHeader.biSize = sizeof wanted.bmiHeader;
    wanted.bmiHeader.biWidth = bitmap.bmWidth;
    wanted.bmiHeader.biHeight = -bitmap.bmHeight;
    wanted.bmiHeader.biPlanes = 1;
    wanted.bmiHeader.biBitCount = 32;
    wanted.bmiHeader.biCompression = BI_RGB;
    const HDC dc = GetDC(nullptr);
    for (HBITMAP part : {info.hbmColor, info.hbmMask}) {
        if (!part) {
            continue;
        }
        std::vector<std::uint32_t> rows(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight);
        GetDIBits(dc, part, 0, bitmap.bmHeight, rows.data(), &wanted, DIB_RGB_COLORS);
        pixels.insert(pixels.end(), rows.begin(), rows.end());
    }
    ReleaseDC(nullptr, dc);
    if (info.hbmColor) {
        DeleteObject(info.hbmColor);
    }
    DeleteObject(info.hbmMask);
    return pixels;
}

// The version record, and its values as Windows' own property pages ask for them.
class VersionRecord {
public:
    VersionRecord() {
        const std::wstring path = programPath();
        DWORD ignored = 0;
        data_.resize(GetFileVersionInfoSizeW(path.c_str(), &ignored));
        if (data_.empty() ||
            !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data_.size()), data_.data())) {
            data_.clear();
        }
    }
    bool valid() const { return !data_.empty(); }

    std::vector<std::pair<WORD, WORD>> translations() const {
        void* found = nullptr;
        UINT size = 0;
        std::vector<std::pair<WORD, WORD>> result;
        if (valid() && VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &found, &size)) {
            const auto* pairs = static_cast<const WORD*>(found);
            for (UINT i = 0; i + 1 < size / sizeof(WORD); i += 2) {
                result.emplace_back(pairs[i], pairs[i + 1]);
            }
        }
        return result;
    }

    std::optional<VS_FIXEDFILEINFO> fixed() const {
        void* found = nullptr;
        UINT size = 0;
        if (!valid() || !VerQueryValueW(data_.data(), L"\\", &found, &size) ||
            size < sizeof(VS_FIXEDFILEINFO)) {
            return std::nullopt;
        }
        return *static_cast<const VS_FIXEDFILEINFO*>(found);
    }

    // A value of the Russian, Windows-1251 block, the only one the program carries.
    std::optional<std::wstring> value(const std::wstring& name) const {
        void* found = nullptr;
        UINT size = 0;
        const std::wstring query = L"\\StringFileInfo\\041904E3\\" + name;
        if (!valid() || !VerQueryValueW(data_.data(), query.c_str(), &found, &size) || size == 0) {
            return std::nullopt;
        }
        return std::wstring(static_cast<const wchar_t*>(found));
    }

private:
    std::vector<char> data_;
};

std::wstring dotted(DWORD high, DWORD low) {
    return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." +
           std::to_wstring(HIWORD(low)) + L"." + std::to_wstring(LOWORD(low));
}

}  // namespace

// Named icon groups are listed by name, so the strip's pictures would come before the program's
// icon ("CLOSE" before "MAINICON"): the file would show a blue close cross.
TEST(ProgramFile, ItsOwnIconIsTheFirstGroupAsExplorerShowsIt) {
    const ProgramResources program;
    ASSERT_NE(program.module(), nullptr) << "cannot load " << STRIP_PROGRAM;
    const std::vector<IconImage> own = iconGroup(program.module(), L"MAINICON");
    ASSERT_EQ(own.size(), 12u) << "the program's icon: 48, 32, 24 and 16 pixels in three depths";

    const std::optional<std::wstring> first = firstIconGroup(program.module());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(iconGroup(program.module(), first->c_str()), own)
        << "the first icon group is " << toUtf8(*first) << ", not the program's icon";

    // What the shell takes for the file's icon, large and small, is one of the program's icon's
    // images of that size (which depth it picks is the shell's choice).
    // One at a time: asked for both at once, Wine makes the small one from the large.
    HICON large = nullptr;
    HICON small = nullptr;
    ASSERT_EQ(ExtractIconExW(programPath().c_str(), 0, &large, nullptr, 1), 1u);
    ASSERT_EQ(ExtractIconExW(programPath().c_str(), 0, nullptr, &small, 1), 1u);
    ASSERT_TRUE(large && small);
    for (const auto& [extracted, size] :
         {std::pair{large, GetSystemMetrics(SM_CXICON)}, std::pair{small, GetSystemMetrics(SM_CXSMICON)}}) {
        const std::vector<std::uint32_t> shown = pixelsOf(extracted);
        bool found = false;
        for (const IconImage& image : own) {
            if (image.width != size) {
                continue;
            }
            std::string bytes = image.bytes;
            const HICON made =
                CreateIconFromResourceEx(reinterpret_cast<BYTE*>(bytes.data()),
                                         static_cast<DWORD>(bytes.size()), TRUE, 0x00030000, size, size, 0);
            found = found || (made && pixelsOf(made) == shown);
            DestroyIcon(made);
        }
        EXPECT_TRUE(found) << "the shell's " << size << "-pixel icon is not one of the program's icon's";
        DestroyIcon(extracted);
    }
}

// Task Manager, the Startup list and the file's properties name the program, its makers and its
// licence; the language block, the file version (the project's) and the product version stay.
TEST(ProgramFile, TheVersionRecordNamesTheProgramItsMakersAndItsLicence) {
    const VersionRecord record;
    ASSERT_TRUE(record.valid());
    EXPECT_EQ(record.translations(), (std::vector<std::pair<WORD, WORD>>{{0x0419, 1251}}));

    const std::wstring fileVersion = toWide(STRIP_VERSION) + L".0";
    const std::pair<const wchar_t*, std::wstring> values[] = {
        {L"FileDescription", L"Регулятор звуку"},
        {L"ProductName", L"Регулятор звуку"},
        {L"CompanyName", L"the volume-strip authors"},
        {L"LegalCopyright", L"Copyright (c) 2026 the volume-strip authors"},
        {L"FileVersion", fileVersion},
        {L"ProductVersion", L"1.0.0.0"},
        {L"OriginalFilename", L"volume-strip.exe"},
        {L"InternalName", L"volume-strip"},
    };
    for (const auto& [name, expected] : values) {
        EXPECT_EQ(record.value(name).value_or(L"(none)"), expected) << toUtf8(name);
    }

    const std::optional<VS_FIXEDFILEINFO> fixed = record.fixed();
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), fileVersion);
    EXPECT_EQ(dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), L"1.0.0.0");
}

// Built twice from the same sources, the file must be the same bytes: no link time in its header.
TEST(ProgramFile, TheHeaderCarriesNoBuildTime) {
    const std::string bytes = readBytes(programPath());
    ASSERT_GT(bytes.size(), 0x40u);
    DWORD header = 0;
    std::memcpy(&header, bytes.data() + 0x3C, 4);
    ASSERT_GE(bytes.size(), header + 12u);
    ASSERT_EQ(bytes.compare(header, 4, std::string("PE\0\0", 4)), 0);
    DWORD stamp = 1;
    std::memcpy(&stamp, bytes.data() + header + 8, 4);  // after the signature, machine and section count
    EXPECT_EQ(stamp, 0u);
}
