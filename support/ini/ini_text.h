#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The settings file's text, read and edited the way the Windows profile functions do it: lines
// end at LF (a CR before it goes with the break), "[section]" headers, "key=value" lines, names
// matched without regard to case and with blanks around them ignored, the first matching section
// and the first matching key in it winning. Everything works on the file's bytes as a whole, so
// an adapter only has to read the file and put the new bytes in its place.
namespace ini {

// The longest value handed back, as the Windows functions give with a 2048-character buffer.
inline constexpr std::size_t MaxValueLength = 2047;

// ---- On Windows-1251 bytes: file, names and values alike ----

// The value of section/key, blanks around it and one pair of matching quotes taken off, cut to
// MaxValueLength; nullopt when the section or the key is not there.
std::optional<std::string> readValue(std::string_view fileBytes, std::string_view section,
                                     std::string_view key);

// The file with section/key set to value: the key's line replaced where it stands, or a new line
// after the section's last non-blank line, or the section added at the end. Every other byte
// stays as it was; lines we add end in CR LF. nullopt when the names or the value would change
// the file's structure (a line break anywhere, ']' in the section, '=' in the key, a key that
// starts with '['), so they cannot be stored.
std::optional<std::string> withValue(std::string_view fileBytes, std::string_view section,
                                     std::string_view key, std::string_view value);

// ---- The same on a whole file in whichever encoding it is kept (file_encoding.h), with names
// and values in UTF-8 as the program hands them over ----

// In a Unicode file the value is cut to MaxValueLength characters, and names match as they would
// in a Windows-1251 file. A malformed sequence in the value comes back as '?'.
std::optional<std::string> readUtf8(std::string_view fileBytes, std::string_view section,
                                    std::string_view key);
// The file in its own encoding, mark, odd last byte and every other byte kept. Into a
// Windows-1251 file, what that code page lacks is written as '?', and a write that would leave
// the file reading as UTF-8 is refused (nullopt) as one that could not be read back.
std::optional<std::string> withUtf8Value(std::string_view fileBytes, std::string_view section,
                                         std::string_view key, std::string_view value);

}  // namespace ini
