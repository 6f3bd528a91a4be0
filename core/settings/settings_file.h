#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ports/settings_storage.h"

// The settings file beside the executable: its path with the extension replaced by ".ini" (or
// ".ini" appended when the file name has none). Both '/' and '\\' end a folder name.
std::string settingsPathFor(std::string_view executablePath);

// name inside folder, joined with the separator the folder is written with: a backslash when its
// last separator is one (C:\Users\…), '/' otherwise.
std::string pathInFolder(std::string_view folder, std::string_view name);

// Where the settings are kept.
struct SettingsPlace {
    std::string file;      // read at start, written by every save
    std::string folder;    // when not empty, made before every save: the per-user folder
    std::string defaults;  // when not empty, a file whose values stand in for those `file` lacks
    friend bool operator==(const SettingsPlace&, const SettingsPlace&) = default;
};

// The file beside the executable, when it is ours to write, can be created there, or is ours and
// marked read-only (then it stays the place, and every save is refused, as its owner wants).
// Anything else there (a program installed in a folder that is not ours, a read-only disk) is a
// fault of the install, not of the user: the settings go to volume-strip/volume-strip.ini in the
// user's configuration folder, made when first saved, and the file beside, when there is one,
// still gives the values that one lacks (an administrator's defaults, the place saved while the
// copy could still write there). With no configuration folder known, the file beside it is, and a
// save says it cannot write.
SettingsPlace settingsPlaceFor(SettingsStorage& storage);

inline constexpr std::string_view UserSettingsFolder = "volume-strip";
inline constexpr std::string_view UserSettingsFile = "volume-strip.ini";

// A stored number: decimal with an optional sign, or hexadecimal after "0x", "0X" or "$".
// Anything else, and anything that does not fit 32 bits, is no number.
std::optional<int> readInteger(std::string_view text);

inline constexpr std::string_view PlacementSection = "Розміщення";
inline constexpr std::string_view StateSection = "Стан";
