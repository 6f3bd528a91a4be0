/*
 * Ends a message with a full stop where needed, comparing the code point of its last UTF-8
 * character with that of '.'.
 */
#include "core/strip/error_box.h"

std::string errorBoxText(std::string_view message) {
    std::string text(message);
    if (message.empty()) {
        return text;
    }
    // Decode the last character, which may be several bytes long.
    std::size_t start = message.size() - 1;
    // Continuation bytes have the form 10xxxxxx; stepping back over them finds the lead byte.
    while (start > 0 && (static_cast<unsigned char>(message[start]) & 0xC0) == 0x80) {
        --start;
    }
    char32_t last = static_cast<unsigned char>(message[start]);
    if (last >= 0xC0) {
        const int length = last >= 0xF0 ? 4 : last >= 0xE0 ? 3 : 2;
        // For "é" (C3 A9) the mask is 0x1F, which leaves 3; the loop then gives 0xE9.
        last &= 0x3F >> (length - 1);
        for (std::size_t i = start + 1; i < message.size(); ++i) {
            last = (last << 6) | (static_cast<unsigned char>(message[i]) & 0x3F);
        }
    }
    if (last > U'.') {
        text += '.';
    }
    return text;
}
