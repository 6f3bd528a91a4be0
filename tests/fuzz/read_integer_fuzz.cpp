// readInteger against a reading built on strtoull: an optional sign, then decimal within 32 bits
// signed, or hexadecimal after 0x, 0X or $ within 32 bits unsigned (wrapping, then negated for a
// minus); anything else is no number.

#include "core/settings/settings_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<int> reference(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    for (const std::string_view prefix : {"0x", "0X", "$"}) {
        if (text.starts_with(prefix)) {
            base = 16;
            text.remove_prefix(prefix.size());
            break;
        }
    }
    // strtoull would take blanks, a sign or another 0x itself: only digits may reach it.
    const std::string_view digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (text.empty() || text.find_first_not_of(digits) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string copy(text);
    errno = 0;
    const unsigned long long magnitude = std::strtoull(copy.c_str(), nullptr, base);
    if (errno == ERANGE) {
        return std::nullopt;
    }
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull) {
            return std::nullopt;
        }
        const auto bits = static_cast<std::uint32_t>(magnitude);
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }
    if (magnitude > 0x80000000ull) {
        return std::nullopt;
    }
    const auto value = static_cast<long long>(magnitude);
    const long long signedValue = negative ? -value : value;
    if (signedValue < INT32_MIN || signedValue > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(signedValue);
}

std::string shown(const std::optional<int>& n) {
    return n ? std::to_string(*n) : "none";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<int> got = readInteger(text);
    const std::optional<int> expected = reference(text);
    if (got != expected) {
        std::fprintf(stderr, "readInteger(\"%.*s\") gave %s, expected %s\n", static_cast<int>(text.size()),
                     text.data(), shown(got).c_str(), shown(expected).c_str());
        std::abort();
    }
    return 0;
}
