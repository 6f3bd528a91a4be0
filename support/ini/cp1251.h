#pragma once

#include <string>
#include <string_view>

// Profile files are Windows-1251 text; the rest of the program speaks UTF-8. Both directions go
// through iconv. Like the Windows code-page functions, nothing fails on bad input: a character
// with no form on the other side (or a malformed byte sequence) becomes '?'.
// Both throw std::runtime_error only when the system has no Windows-1251 converter at all.
std::string utf8ToCp1251(std::string_view utf8);
std::string cp1251ToUtf8(std::string_view cp1251);

// The lower-case form of one Windows-1251 byte, for Latin and Cyrillic letters; other bytes are
// returned as they are. Profile section and key names are compared through it.
char cp1251ToLower(char c);
