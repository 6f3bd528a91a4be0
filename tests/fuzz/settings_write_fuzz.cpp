// Any bytes as the settings file and any section, key and value: a write either fails and leaves
// the file as it was, or succeeds, reads back, and changes exactly one line (or adds one, or adds
// the section at the end) while every other byte and every other value stays. Nothing else is
// ever left in the folder. The file may be made a Unicode one (a byte-order mark before the bytes,
// or the bytes as Windows-1251 text turned into UTF-8 or UTF-16): the write then keeps it in that
// encoding, mark and odd last byte included, and the same holds of its characters.

#include "fuzz_support.h"
#include "ports/errors.h"
#include "adapters/posix/posix_settings_storage.h"
#include "support/ini/cp1251.h"
#include "support/ini/ini_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string Fallback = "\n(none)";
const std::string FileName = "volume-strip.ini";

struct Request {
    std::string section;  // UTF-8, as handed to write
    std::string key;
    std::string value;
};

// The file's bytes as the input chose: as they are (0, and 5..7), or after a mark (1: UTF-8,
// 2: UTF-16 LE, 3: UTF-16 BE) or, with 8 added, taken as Windows-1251 text and turned into that
// encoding (4 + 8: UTF-8 without a mark).
std::string inEncoding(const std::string& bytes, std::uint8_t choice) {
    const bool turned = (choice & 8) != 0;
    const std::u32string characters = fuzz::utf8Characters(cp1251ToUtf8(bytes));
    switch (choice & 7) {
        case 1: return "\xEF\xBB\xBF" + (turned ? cp1251ToUtf8(bytes) : bytes);
        case 2: return "\xFF\xFE" + (turned ? fuzz::utf16Bytes(characters, false) : bytes);
        case 3: return "\xFE\xFF" + (turned ? fuzz::utf16Bytes(characters, true) : bytes);
        case 4: return turned ? cp1251ToUtf8(bytes) : bytes;
        default: return bytes;
    }
}

// The request comes from the front of the input and a few bytes from its end; what is left
// between them is the file, whole.
Request requestFrom(FuzzedDataProvider& input, std::string& file) {
    Request r;
    r.section = input.ConsumeRandomLengthString(64);
    r.key = input.ConsumeRandomLengthString(64);
    r.value = input.ConsumeRandomLengthString(256);
    const int naming = input.ConsumeIntegralInRange(0, 3);
    const auto pick = input.ConsumeIntegral<std::uint8_t>();
    const bool swap = input.ConsumeBool();
    const auto encoding = input.ConsumeIntegral<std::uint8_t>();
    file = inEncoding(input.ConsumeRemainingBytesAsString(), encoding);
    if (naming == 1) {  // the program's own
        r.section = pick & 1 ? "Розміщення" : "Стан";
        r.key = pick & 2 ? "Top" : "Snap";
    } else if (naming >= 2) {  // ones already in the file, so that lines get replaced
        if (const fuzz::Encoding e = fuzz::encodingOf(file); e != fuzz::Encoding::Windows1251) {
            const auto present = fuzz::names(fuzz::charactersOf(file, e), 16);
            if (!present.empty()) {
                const auto& [section, key] = present[pick % present.size()];
                r.section = fuzz::bytesOf(swap ? fuzz::swapCase(section) : section);
                r.key = fuzz::bytesOf(swap ? fuzz::swapCase(key) : key);
            }
            return r;
        }
        const auto present = fuzz::names(file, 16);
        if (!present.empty()) {
            const auto& [section, key] = present[pick % present.size()];
            r.section = cp1251ToUtf8(swap ? fuzz::swapCase(section) : section);
            r.key = cp1251ToUtf8(swap ? fuzz::swapCase(key) : key);
        }
    }
    return r;
}

// Line starts of text, and its end.
std::vector<std::size_t> lineStarts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i + 1 < text.size()) {
            starts.push_back(i + 1);
        }
    }
    if (text.empty()) {
        starts.clear();
    }
    starts.push_back(text.size());
    return starts;
}

bool sameParts(std::string_view whole, std::initializer_list<std::string_view> parts) {
    std::size_t total = 0;
    for (const std::string_view part : parts) {
        total += part.size();
    }
    if (total != whole.size()) {
        return false;
    }
    for (const std::string_view part : parts) {
        if (!whole.starts_with(part)) {
            return false;
        }
        whole.remove_prefix(part.size());
    }
    return true;
}

// after is before with one whole line replaced by entry, or with entry put in at a line start,
// or with header and entry added at the end; an unfinished last line gets its CR LF first (only
// the LF when it ends in a lone CR).
bool oneLineChanged(std::string_view before, std::string_view after, std::string_view entry,
                    std::string_view header) {
    const bool unfinished = !before.empty() && before.back() != '\n';
    const std::string_view crlf = unfinished && before.back() == '\r' ? "\n" : "\r\n";
    if (sameParts(after, {before, unfinished ? crlf : "", header, entry})) {
        return true;
    }
    // Only places the unchanged head and tail allow are tried, so this stays linear.
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < shorter && before[head] == after[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < shorter && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    const std::vector<std::size_t> starts = lineStarts(before);
    for (std::size_t i = 0; i < starts.size() && starts[i] <= head; ++i) {
        const std::string_view rest = before.substr(starts[i]);
        const bool atUnfinishedEnd = unfinished && rest.empty();
        if (rest.size() <= tail &&
            sameParts(after, {before.substr(0, starts[i]), atUnfinishedEnd ? crlf : "", entry, rest})) {
            return true;
        }
        if (i + 1 < starts.size() && before.size() - starts[i + 1] <= tail &&
            sameParts(after, {before.substr(0, starts[i]), entry, before.substr(starts[i + 1])})) {
            return true;
        }
    }
    return false;
}

std::string escaped(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The checks above on a Unicode file's characters: the mark and an odd last byte stay, the
// encoding stays (or the file is left ASCII alone, which reads the same in any), and the text
// between them changes as a Windows-1251 file's bytes would.
template <class Failure>
void checkUnicodeWrite(const Request& request, const std::string& path, const std::string& before,
                       const std::string& after, bool written, fuzz::Encoding encoding,
                       const Failure& failure) {
    const std::u32string section(fuzz::trimmed<char32_t>(fuzz::asGiven(request.section)));
    const std::u32string key(fuzz::trimmed<char32_t>(fuzz::asGiven(request.key)));
    const std::u32string value = fuzz::asGiven(request.value);
    const auto breaksLine = [](std::u32string_view s) { return s.find_first_of(U"\r\n") != s.npos; };
    const bool storable = !breaksLine(section) && !breaksLine(key) && !breaksLine(value) &&
                          section.find(U']') == std::u32string::npos &&
                          key.find(U'=') == std::u32string::npos;

    if (!written) {
        if (after != before) {
            failure("a failed write changed a Unicode file");
        }
        if (storable && !key.starts_with(U'[')) {
            failure("a storable write into a Unicode file failed");
        }
        return;
    }
    if (!storable) {
        failure("text that cannot be stored was written into a Unicode file");
    }

    const fuzz::Encoding now = fuzz::encodingOf(after);
    const bool asciiAlone =
        std::all_of(after.begin(), after.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (now != encoding && !(encoding == fuzz::Encoding::Utf8 && asciiAlone)) {
        failure("the file changed its encoding");
    }
    const std::string_view mark = fuzz::markOf(encoding);
    const bool oddTail = fuzz::isUtf16(encoding) && (before.size() - mark.size()) % 2 != 0;
    if (!after.starts_with(mark) ||
        (oddTail && (after.size() % 2 != before.size() % 2 || after.back() != before.back()))) {
        failure("the mark or the odd last byte was not kept");
    }

    const std::u32string textBefore = fuzz::charactersOf(before, encoding);
    const std::u32string textAfter = fuzz::charactersOf(after, encoding);
    if (!oneLineChanged(fuzz::bytesOf(textBefore), fuzz::bytesOf(textAfter),
                        fuzz::bytesOf(key + U"=" + value + U"\r\n"),
                        fuzz::bytesOf(U"[" + section + U"]\r\n"))) {
        failure("the write did more than set one line of a Unicode file");
    }

    const std::u32string expected = fuzz::asRead(value);
    if (fuzz::lookUp(textAfter, section, key) != expected) {
        failure("the value does not read back from a Unicode file");
    }
    if (PosixSettingsFile(path).read(request.section, request.key, Fallback) != fuzz::shownAs(expected)) {
        failure("the adapter does not read the value back from a Unicode file");
    }
    for (const auto& [s, k] : fuzz::names(textBefore, 32)) {
        if (!(fuzz::sameCharacters(s, section) && fuzz::sameCharacters(k, key)) &&
            fuzz::lookUp(textAfter, s, k) != fuzz::lookUp(textBefore, s, k)) {
            failure("[" + escaped(fuzz::bytesOf(s)) + "] " + escaped(fuzz::bytesOf(k)) +
                    " changed in a Unicode file");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::string before;
    const Request request = requestFrom(input, before);

    const std::string path = fuzz::folder().file();
    fuzz::writeBytes(path, before);

    bool written = true;
    try {
        PosixSettingsFile file(path);
        file.write(request.section, request.key, request.value);
        file.flush();
    } catch (const PlatformError&) {
        written = false;
    }
    const std::string after = fuzz::readBytes(path);
    const auto failure = [&](const std::string& what) {
        fuzz::fail(what + ": writing [" + escaped(request.section) + "] " + escaped(request.key) + "=" +
                   escaped(request.value) + " into " + escaped(before) + " gave " + escaped(after));
    };

    if (fuzz::folder().names() != std::set<std::string>{FileName}) {
        failure("something besides the file was left in the folder");
    }

    if (const fuzz::Encoding encoding = fuzz::encodingOf(before); encoding != fuzz::Encoding::Windows1251) {
        checkUnicodeWrite(request, path, before, after, written, encoding, failure);
        return 0;
    }

    const std::string section = utf8ToCp1251(fuzz::trim(request.section));
    const std::string key = utf8ToCp1251(fuzz::trim(request.key));
    const std::string value = utf8ToCp1251(request.value);
    const auto breaksLine = [](std::string_view s) { return s.find_first_of("\r\n") != s.npos; };
    const bool storable = !breaksLine(section) && !breaksLine(key) && !breaksLine(value) &&
                          section.find(']') == std::string::npos && key.find('=') == std::string::npos;

    if (!written) {
        if (after != before) {
            failure("a failed write changed the file");
        }
        // Besides text that cannot be stored at all, a key that would read as a section header
        // may be refused, and so may Windows-1251 that would leave the file reading as UTF-8.
        const auto wouldBe = ini::withValue(before, section, key, value);
        const bool readsAsUtf8 = wouldBe && fuzz::encodingOf(*wouldBe) != fuzz::Encoding::Windows1251;
        if (storable && !key.starts_with('[') && !readsAsUtf8) {
            failure("a storable write failed");
        }
        return 0;
    }
    if (fuzz::encodingOf(after) != fuzz::Encoding::Windows1251) {
        failure("a Windows-1251 file was left reading as another encoding");
    }
    if (!storable) {
        failure("text that cannot be stored was written");
    }
    if (!oneLineChanged(before, after, key + "=" + value + "\r\n", "[" + section + "]\r\n")) {
        failure("the write did more than set one line");
    }

    // It reads back as any reader of the format would have it.
    const std::string expected = fuzz::asRead(value);
    if (fuzz::lookUp(after, section, key) != expected) {
        failure("the value does not read back");
    }
    if (PosixSettingsFile(path).read(request.section, request.key, Fallback) != cp1251ToUtf8(expected)) {
        failure("the adapter does not read the value back");
    }

    // Every other value is what it was.
    for (const auto& [s, k] : fuzz::names(before, 32)) {
        if (!(fuzz::folding().same(s, section) && fuzz::folding().same(k, key)) &&
            fuzz::lookUp(after, s, k) != fuzz::lookUp(before, s, k)) {
            failure("[" + escaped(s) + "] " + escaped(k) + " changed");
        }
    }
    return 0;
}
