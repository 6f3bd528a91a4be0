#include "support/ini/cp1251.h"

#include "support/ini/unicode.h"

#include <array>
#include <cstddef>

namespace {

// The characters of the bytes 0x80..0xFF, as Unicode code points. 0x98 is the one byte the code
// page leaves unassigned: 0 there, since no byte above 0x7F stands for U+0000.
constexpr std::array<char16_t, 128> UpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0: А..Я, then а..я
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
};

constexpr char NoForm = '?';

// The byte for a code point, or '?' when Windows-1251 has none.
char toCp1251(char32_t c) {
    if (c < 0x80) {
        return static_cast<char>(c);
    }
    if (c >= 0x0410 && c <= 0x044F) {  // the common case, А..я, without the search
        return static_cast<char>(0xC0 + (c - 0x0410));
    }
    for (std::size_t i = 0; i < UpperHalf.size(); ++i) {
        if (UpperHalf[i] != 0 && UpperHalf[i] == c) {
            return static_cast<char>(0x80 + i);
        }
    }
    return NoForm;
}

}  // namespace

std::string utf8ToCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        // A bad sequence is stepped over whole when its lead and continuation bytes fit together,
        // else only its first byte, so that it never eats the character after it.
        const unicode::Utf8Step step = unicode::stepUtf8(utf8.substr(i));
        out += step.character == unicode::NoCharacter ? NoForm : toCp1251(step.character);
        i += step.length;
    }
    return out;
}

std::string cp1251ToUtf8(std::string_view cp1251) {
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (const char byte : cp1251) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80) {
            out += byte;
        } else if (const char16_t c = UpperHalf[b - 0x80]; c != 0) {
            unicode::appendUtf8(out, c);
        } else {
            out += NoForm;
        }
    }
    return out;
}

char cp1251ToLower(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDF)) {  // Latin, А..Я
        return static_cast<char>(byte + 0x20);
    }
    switch (byte) {
        case 0x80: return static_cast<char>(0x90);  // Ђ
        case 0x81: return static_cast<char>(0x83);  // Ѓ
        case 0x8A:
        case 0x8C:
        case 0x8D:
        case 0x8E:
        case 0x8F:  // Љ Њ Ќ Ћ Џ
        case 0xA8:
        case 0xAA:
        case 0xAF:  // Ё Є Ї
            return static_cast<char>(byte + 0x10);
        case 0xA1: return static_cast<char>(0xA2);  // Ў
        case 0xA3: return static_cast<char>(0xBC);  // Ј
        case 0xA5: return static_cast<char>(0xB4);  // Ґ
        case 0xB2: return static_cast<char>(0xB3);  // І
        case 0xBD: return static_cast<char>(0xBE);  // Ѕ
        default: return c;
    }
}
