#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 and UTF-16 as settings files in those encodings need them. Text is edited as UTF-8; a
// UTF-16 file's lone surrogates are carried through it in their three-byte form (as generalized
// UTF-8 does), so that every unit of the file comes back as it was.
namespace unicode {

// Marks a malformed sequence in a step through UTF-8 text.
inline constexpr char32_t NoCharacter = 0xFFFFFFFF;

struct Utf8Step {
    char32_t character;  // NoCharacter for a malformed sequence
    std::size_t length;  // bytes it takes, at least 1
};

// The character at the front of text, which must not be empty. A malformed sequence is taken
// whole when its lead and continuation bytes fit together, else as far as they do, the way the
// Windows-1251 conversion takes it. Overlong forms and code points above U+10FFFF are malformed;
// so are surrogates, unless surrogates is true.
Utf8Step stepUtf8(std::string_view text, bool surrogates = false);

// Appends c in UTF-8; surrogates too, in their three-byte form.
void appendUtf8(std::string& out, char32_t c);

// Whether text is well-formed UTF-8 (no surrogates).
bool isUtf8(std::string_view text);

// text with every malformed sequence (a surrogate too) replaced by one '?'.
std::string wellFormedUtf8(std::string_view text);

// The characters of the code units in bytes (even in number), lone surrogates in their three-byte
// form.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);
// The other way, taking surrogates in their three-byte form back to single units; a malformed
// sequence becomes '?'.
std::string utf8ToUtf16(std::string_view text, bool bigEndian);

// The lower-case form of a Latin capital A-Z, a Cyrillic capital U+0400..U+042F or Ґ; anything
// else as it is. Those are the capitals Windows-1251 has (and the two it lacks in their run), so
// names in a UTF-8 or UTF-16 file match just as they do in a Windows-1251 one.
char32_t toLower(char32_t c);

}  // namespace unicode
