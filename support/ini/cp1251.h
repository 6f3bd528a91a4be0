#pragma once

#include <string>
#include <string_view>

// Settings files are Windows-1251 text; the rest of the program speaks UTF-8. The conversion is
// our own table, so it is the same on every system and needs nothing from it. Like the Windows
// code-page functions, nothing fails on bad input: a character with no form on the other side (or
// a malformed byte sequence) becomes '?'.
std::string utf8ToCp1251(std::string_view utf8);
std::string cp1251ToUtf8(std::string_view cp1251);

// The lower-case form of one Windows-1251 byte, for Latin and Cyrillic letters; other bytes are
// returned as they are. Section and key names are compared through it.
char cp1251ToLower(char c);
