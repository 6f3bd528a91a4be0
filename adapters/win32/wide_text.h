#pragma once

#include <string>
#include <string_view>

// The program speaks UTF-8; Windows' W functions speak UTF-16. A malformed sequence on either side
// becomes U+FFFD, as the system's own conversion makes it.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);
