/*
 * Works out where the settings file lives and parses the numbers stored in it. settingsPlaceFor
 * tries the path beside the executable first and, when it moves on to the user's folder, keeps
 * that first path as the defaults. readInteger stands apart from the path functions; StripSettings
 * applies it to the text it reads.
 */
#include "core/settings/settings_file.h"

#include <cstdint>

std::string settingsPathFor(std::string_view executablePath) {
    const auto slash = executablePath.find_last_of("/\\");
    const auto nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const auto dot = executablePath.find_last_of('.');
    std::string path(executablePath);
    // A dot before the name belongs to a folder: in "/opt/app.d/strip" the dot is at 8 and the
    // name starts at 11, so nothing is cut.
    if (dot != std::string_view::npos && dot >= nameStart) {
        path.resize(dot);
    }
    return path + ".ini";
}

std::string pathInFolder(std::string_view folder, std::string_view name) {
    const auto last = folder.find_last_of("/\\");
    const char separator = last != std::string_view::npos && folder[last] == '\\' ? '\\' : '/';
    std::string path(folder);
    // An empty folder gives the bare name, with no separator that would turn it into a root path.
    if (!path.empty() && path.back() != separator) {
        path += separator;
    }
    return path.append(name);
}

SettingsPlace settingsPlaceFor(SettingsStorage& storage) {
    const std::string beside = settingsPathFor(storage.executablePath());
    if (storage.access(beside) != FileAccess::Closed) {
        return {beside, "", ""};
    }
    const std::string config = storage.userConfigFolder();
    if (config.empty()) {
        return {beside, "", ""};
    }
    const std::string folder = pathInFolder(config, UserSettingsFolder);
    return {pathInFolder(folder, UserSettingsFile), folder, beside};
}

namespace {

int digitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    }
    // The -1 of a character that is no digit passes through, and a digit too large for the base,
    // such as 'a' in base 10, becomes -1 as well.
    return v < base ? v : -1;
}

}  // namespace

std::optional<int> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with("$")) {
        base = 16;
        text.remove_prefix(1);
    }
    // A lone sign or prefix, such as "-" or "$", ends here.
    if (text.empty()) {
        return std::nullopt;
    }
    // Decimal must fit a signed 32-bit number; hexadecimal may use all 32 bits and wraps, so that
    // $FFFFFFFF is -1 as the toolkit's own conversion has it.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t magnitude = 0;
    for (char c : text) {
        const int d = digitValue(c, base);
        if (d < 0) {
            return std::nullopt;
        }
        magnitude = magnitude * base + static_cast<unsigned>(d);
        // Checked after each digit, so the next multiplication starts from at most 32 bits and
        // cannot overflow 64.
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    // Unsigned negation wraps: "-5" leaves 0xFFFFFFFB in the low 32 bits, which converts to -5.
    const auto bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    return static_cast<std::int32_t>(bits);
}
