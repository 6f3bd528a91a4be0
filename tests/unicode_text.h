/*
 * Builds a file's expected bytes from a UTF-16 text. file() chooses the encoding, puts the mark in
 * front where there is one, and passes the text to utf16(), which splits each unit into two bytes,
 * or to utf8(), which joins surrogate pairs before encoding. Results are std::string because
 * UTF-16 bytes of ASCII text contain zeros, which would end a C string early.
 */
#pragma once

// Test texts written once as UTF-16 literals and turned into a file's bytes in each encoding,
// without the code under test.

#include "support/ini/file_encoding.h"

#include <string>
#include <string_view>

namespace test_text {

inline void appendUnit(std::string& out, char16_t unit, bool bigEndian) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    // Unit 0x0416 becomes 04 16 in big-endian order and 16 04 in little-endian order.
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

inline std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string out;
    for (const char16_t unit : text) {
        appendUnit(out, unit, bigEndian);
    }
    return out;
}

// One character in UTF-8; a surrogate too, in three bytes.
inline void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Example: U+0416 gives 0xC0 | 0x10 = D0, then 0x80 | 0x16 = 96.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Well-formed text only (pairs for characters beyond U+FFFF).
inline std::string utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Takes the low unit too, so the loop moves past both. D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600. A high unit must therefore never be the last one.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        appendUtf8(out, c);
    }
    return out;
}

// The file holding text in a Unicode encoding, with its mark.
inline std::string file(ini::Encoding encoding, std::u16string_view text) {
    switch (encoding) {
        case ini::Encoding::Utf8: return utf8(text);
        case ini::Encoding::Utf8WithMark: return "\xEF\xBB\xBF" + utf8(text);
        case ini::Encoding::Utf16Le: return "\xFF\xFE" + utf16(text, false);
        case ini::Encoding::Utf16Be: return "\xFE\xFF" + utf16(text, true);
        // Not a Unicode encoding: the result is an empty string.
        case ini::Encoding::Windows1251: break;
    }
    return {};
}

inline const char* nameOf(ini::Encoding encoding) {
    switch (encoding) {
        case ini::Encoding::Windows1251: return "Windows-1251";
        case ini::Encoding::Utf8: return "UTF-8";
        case ini::Encoding::Utf8WithMark: return "UTF-8 with mark";
        case ini::Encoding::Utf16Le: return "UTF-16 LE";
        case ini::Encoding::Utf16Be: return "UTF-16 BE";
    }
    return "?";
}

// Leaves out Windows1251, for which file() has no bytes to give.
inline constexpr ini::Encoding UnicodeEncodings[] = {ini::Encoding::Utf8, ini::Encoding::Utf8WithMark,
                                                     ini::Encoding::Utf16Le, ini::Encoding::Utf16Be};

}  // namespace test_text
