/*
 * Decodes, checks and repairs UTF-8, and converts between it and UTF-16 bytes of either byte
 * order. stepUtf8 is the decoder beneath the check, the repair and the conversion to UTF-16: they
 * advance by the length it reports, which is at least 1, so their loops also end on malformed
 * input. The check and the repair treat surrogates as malformed, while both conversions carry
 * them, so that a lone UTF-16 unit survives the round trip. No state is kept between calls.
 */
#include "support/ini/unicode.h"

namespace unicode {
namespace {

// How many bytes one UTF-8 character takes, by its lead byte; 0 for a byte no character starts
// with.
std::size_t expectedLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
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

namespace {

char16_t unitAt(std::string_view bytes, std::size_t i, bool bigEndian) {
    // Through unsigned char, because a plain char may be signed and a byte from 0x80 up would then
    // spread its sign over the other half of the unit.
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
}

void appendUnit(std::string& out, char32_t unit, bool bigEndian) {
    const auto high = static_cast<char>((unit >> 8) & 0xFF);
    const auto low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

}  // namespace

Utf8Step stepUtf8(std::string_view text, bool surrogates) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t expected = expectedLength(lead);
    if (expected == 1) {
        return {lead, 1};
    }
    // Stops before the first byte that does not continue the character, so that byte starts the
    // next step: E2 82 41 is a malformed sequence of 2 and then 'A'. A byte that cannot lead has
    // expected 0, skips the loop and is malformed with length 1.
    std::size_t length = 1;
    while (length < expected && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        ++length;
    }
    if (length != expected) {
        return {NoCharacter, length};
    }
    // The mask keeps the lead's payload bits, 0x0F for three bytes: E2 82 AC gives 2, then 0x82,
    // then 0x20AC.
    char32_t c = lead & (0x7F >> expected);
    for (std::size_t k = 1; k < length; ++k) {
        c = (c << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    }
    // An overlong form is no character: 'A' in two bytes must not pass for 'A'.
    constexpr char32_t Shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < Shortest[expected] || c > 0x10FFFF || (!surrogates && isSurrogate(c))) {
        return {NoCharacter, length};
    }
    return {c, length};
}

bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const Utf8Step step = stepUtf8(text);
        if (step.character == NoCharacter) {
            return false;
        }
        text.remove_prefix(step.length);
    }
    return true;
}

std::string wellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Utf8Step step = stepUtf8(text);
        if (step.character == NoCharacter) {
            out += '?';
        } else {
            out.append(text.substr(0, step.length));
        }
        text.remove_prefix(step.length);
    }
    return out;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    // Enough for any input: a two-byte unit grows to three bytes at most, and a surrogate pair
    // stays at four.
    out.reserve(bytes.size() * 3 / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(bytes, i, bigEndian);
        // A high surrogate without a low one after it falls through and is written alone; the unit
        // after it is then looked at in its own right.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t next = unitAt(bytes, i + 2, bigEndian);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, unit);
    }
    return out;
}

std::string utf8ToUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    while (!text.empty()) {
        const Utf8Step step = stepUtf8(text, true);
        const char32_t c = step.character == NoCharacter ? U'?' : step.character;
        if (c >= 0x10000) {
            // The reverse split: 0x1F600 leaves 0xF600, whose upper bits give D83D and lower ten
            // DE00.
            appendUnit(out, 0xD800 + ((c - 0x10000) >> 10), bigEndian);
            appendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), bigEndian);
        } else {
            appendUnit(out, c, bigEndian);
        }
        text.remove_prefix(step.length);
    }
    return out;
}

char32_t toLower(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0x0410 && c <= 0x042F)) {  // Latin, А..Я
        return c + 0x20;
    }
    if (c >= 0x0400 && c <= 0x040F) {  // Ѐ..Џ
        return c + 0x50;
    }
    if (c == 0x0490) {  // Ґ
        return 0x0491;
    }
    return c;
}

}  // namespace unicode
