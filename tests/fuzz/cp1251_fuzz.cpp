// Any bytes, both ways through our Windows-1251 table: the result is what glibc's iconv gives,
// with each character it cannot convert (or each malformed sequence) as one '?'. That is how the
// settings text was converted before the table, and what files written then hold.

#include "support/ini/cp1251.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Bytes to step over at a bad or unconvertible UTF-8 character: the whole sequence when its lead
// and continuation bytes fit together, else the one offending byte.
std::size_t utf8CharLength(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t expected = 1;
    if ((lead & 0xE0) == 0xC0) {
        expected = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        expected = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        expected = 4;
    }
    std::size_t length = 1;
    while (length < expected && length < s.size() && (static_cast<unsigned char>(s[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

// What iconv makes of the input taken one character at a time (the same as a whole stream, since
// both encodings are stateless, and it keeps the skipping of bad sequences simple): a character
// iconv refuses, or a sequence cut short, becomes '?'.
std::string viaIconv(const char* to, const char* from, std::string_view input, bool fromUtf8) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "no iconv converter %s -> %s\n", from, to);
        std::abort();
    }
    std::string output;
    while (!input.empty()) {
        const std::size_t length = fromUtf8 ? utf8CharLength(input) : 1;
        // glibc drops the Unicode tag characters U+E0000..U+E007F without a word; they are
        // characters the code page lacks like any other, so they become '?'.
        const std::string_view character = input.substr(0, length);
        const bool tag =
            fromUtf8 && length == 4 && character >= "\xF3\xA0\x80\x80" && character <= "\xF3\xA0\x81\xBF";
        char* in = const_cast<char*>(character.data());  // iconv never writes through it
        std::size_t inLeft = length;
        char buffer[8];
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        if (!tag && iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0) {
            output.append(buffer, static_cast<std::size_t>(out - buffer));
        } else if (!tag && errno != EILSEQ && errno != EINVAL) {
            std::fprintf(stderr, "iconv failed: %d\n", errno);
            std::abort();
        } else {
            output += '?';
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        input.remove_prefix(length);
    }
    iconv_close(cd);
    return output;
}

void expectSame(const char* what, std::string_view input, const std::string& got,
                const std::string& expected) {
    if (got == expected) {
        return;
    }
    std::fprintf(stderr, "invariant broken: %s differs from iconv for", what);
    for (const char c : input) {
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    expectSame("utf8ToCp1251", bytes, utf8ToCp1251(bytes), viaIconv("WINDOWS-1251", "UTF-8", bytes, true));
    expectSame("cp1251ToUtf8", bytes, cp1251ToUtf8(bytes), viaIconv("UTF-8", "WINDOWS-1251", bytes, false));
    return 0;
}
