#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the settings live: the executable's path with its extension replaced by ".ini" (or
// ".ini" appended when the file name has none). Both '/' and '\\' end a folder name.
std::string settingsPathFor(std::string_view executablePath);

// A stored number: decimal with an optional sign, or hexadecimal after "0x", "0X" or "$".
// Anything else, and anything that does not fit 32 bits, is no number.
std::optional<int> readInteger(std::string_view text);

inline constexpr std::string_view PlacementSection = "Розміщення";
inline constexpr std::string_view StateSection = "Стан";
