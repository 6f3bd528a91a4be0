// Any bytes as the settings file: every read gives what the plain reference reading finds, or the
// fallback, and never throws or crashes. A file with a byte-order mark, or of UTF-8 beyond ASCII,
// is read as Unicode text, and held against the reference reading of its characters.

#include "fuzz_support.h"
#include "adapters/posix/posix_settings_storage.h"
#include "support/ini/cp1251.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// No value can hold a line break, so this fallback is never a value.
const std::string Fallback = "\n(none)";

// The program's own names, in other cases and with blanks around them, and two odd ones.
const std::pair<const char*, const char*> FixedQueries[] = {
    {"Розміщення", "Top"}, {" РОЗМІЩЕННЯ\t", "\tleft "}, {"сТАН", "sNAP"}, {"", ""}, {"ЇҐЄІЎЁЂЉ", "їґєіўёђљ"},
};

void expectRead(PosixSettingsFile& file, std::string_view text, const std::string& section,
                const std::string& key) {
    const std::optional<std::string> found =
        fuzz::lookUp(text, utf8ToCp1251(fuzz::trim(section)), utf8ToCp1251(fuzz::trim(key)));
    const std::string expected = found ? cp1251ToUtf8(*found) : Fallback;
    const std::string got = file.read(section, key, Fallback);
    if (got != expected) {
        fuzz::fail("[" + section + "] " + key + " read as \"" + got + "\", expected \"" + expected + "\"");
    }
}

// The same on a Unicode file's characters: names and the value as any reader of UTF-8 or UTF-16
// would take them.
void expectUnicodeRead(PosixSettingsFile& file, std::u32string_view text, const std::string& section,
                       const std::string& key) {
    const std::optional<std::u32string> found = fuzz::lookUp(
        text, fuzz::trimmed<char32_t>(fuzz::asGiven(section)), fuzz::trimmed<char32_t>(fuzz::asGiven(key)));
    const std::string expected = found ? fuzz::shownAs(*found) : Fallback;
    const std::string got = file.read(section, key, Fallback);
    if (got != expected) {
        fuzz::fail("[" + section + "] " + key + " read from a Unicode file as \"" + got + "\", expected \"" +
                   expected + "\"");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::folder().file();
    fuzz::writeBytes(path, text);

    // Every read looks through the whole file, converted, so a few reads per input: one of the
    // fixed names (which one follows the input's length) and the names that are really there,
    // as stored or in the other case.
    PosixSettingsFile file(path);
    const auto& [fixedSection, fixedKey] = FixedQueries[size % std::size(FixedQueries)];
    bool swap = size % 2 == 0;
    if (const fuzz::Encoding encoding = fuzz::encodingOf(text); encoding != fuzz::Encoding::Windows1251) {
        const std::u32string characters = fuzz::charactersOf(text, encoding);
        expectUnicodeRead(file, characters, fixedSection, fixedKey);
        for (const auto& [section, key] : fuzz::names(characters, 3)) {
            swap = !swap;
            expectUnicodeRead(file, characters, fuzz::bytesOf(swap ? fuzz::swapCase(section) : section),
                              (swap ? " " : "") + fuzz::bytesOf(swap ? fuzz::swapCase(key) : key));
        }
        return 0;
    }
    expectRead(file, text, fixedSection, fixedKey);
    for (const auto& [section, key] : fuzz::names(text, 3)) {
        swap = !swap;
        expectRead(file, text, cp1251ToUtf8(swap ? fuzz::swapCase(section) : section),
                   (swap ? " " : "") + cp1251ToUtf8(swap ? fuzz::swapCase(key) : key));
    }
    return 0;
}
