#pragma once

#include <string>
#include <string_view>

// The error box's text: the message, and a full stop after it unless it already ends in "." or
// in a character that sorts before it ("!", ",", a space, ...).
std::string errorBoxText(std::string_view message);
