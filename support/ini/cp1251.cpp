#include "platform/posix/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <type_traits>

namespace {

const char* const Cp1251 = "WINDOWS-1251";
const char* const Utf8 = "UTF-8";

// How many bytes of a bad or unconvertible UTF-8 character to step over: the whole sequence when
// its lead byte and continuation bytes fit together, else the one offending byte.
std::size_t utf8CharLength(const unsigned char* bytes, std::size_t left)
{
    const unsigned char lead = bytes[0];
    std::size_t expected = 1;
    if ((lead & 0xE0) == 0xC0) {
        expected = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        expected = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        expected = 4;
    }
    std::size_t length = 1;
    while (length < expected && length < left && (bytes[length] & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

std::size_t singleByte(const unsigned char*, std::size_t)
{
    return 1;
}

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

std::string convert(const char* to, const char* from, std::string_view input,
                    std::size_t (*charLength)(const unsigned char*, std::size_t))
{
    iconv_t raw = iconv_open(to, from);
    if (raw == reinterpret_cast<iconv_t>(-1)) {
        throw std::system_error(errno, std::generic_category(),
                                std::string("iconv_open ") + from + " -> " + to);
    }
    Converter converter(raw);

    std::string output;
    output.reserve(input.size() * 2);
    // iconv's interface wants a non-const input pointer; it never writes through it.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[512];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
        const int error = errno;
        output.append(buffer, static_cast<std::size_t>(out - buffer));
        if (result != static_cast<std::size_t>(-1) || error == E2BIG) {
            continue;
        }
        if (error != EILSEQ && error != EINVAL) {
            throw std::system_error(error, std::generic_category(), "iconv");
        }
        const std::size_t skip = charLength(reinterpret_cast<const unsigned char*>(in), inLeft);
        output += '?';
        in += skip;
        inLeft -= skip;
    }
    return output;
}

} // namespace

std::string utf8ToCp1251(std::string_view utf8)
{
    return convert(Cp1251, Utf8, utf8, utf8CharLength);
}

std::string cp1251ToUtf8(std::string_view cp1251)
{
    return convert(Utf8, Cp1251, cp1251, singleByte);
}

char cp1251ToLower(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDF)) { // Latin, А..Я
        return static_cast<char>(byte + 0x20);
    }
    switch (byte) {
    case 0x80: return static_cast<char>(0x90); // Ђ
    case 0x81: return static_cast<char>(0x83); // Ѓ
    case 0x8A: case 0x8C: case 0x8D: case 0x8E: case 0x8F: // Љ Њ Ќ Ћ Џ
    case 0xA8: case 0xAA: case 0xAF: // Ё Є Ї
        return static_cast<char>(byte + 0x10);
    case 0xA1: return static_cast<char>(0xA2); // Ў
    case 0xA3: return static_cast<char>(0xBC); // Ј
    case 0xA5: return static_cast<char>(0xB4); // Ґ
    case 0xB2: return static_cast<char>(0xB3); // І
    case 0xBD: return static_cast<char>(0xBE); // Ѕ
    default: return c;
    }
}
