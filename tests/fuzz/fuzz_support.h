#pragma once

// What the settings-file fuzz targets share: a folder of their own for the life of the process, the
// file in it, and a second, deliberately plain reading of the INI text to hold the adapter against.

#include "support/ini/cp1251.h"
#include "tests/unicode_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

// The folder below, once made: an abort skips its destructor.
inline std::string& madeFolder() {
    static std::string path;
    return path;
}

// Stops the run with a message; libFuzzer saves the input that got here.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    if (!madeFolder().empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(madeFolder(), ignored);
    }
    std::abort();
}

// One folder per process, not per input: creating and removing folders would cost more than the
// code under test. /dev/shm when there is one, because every write fsyncs and tmpfs makes that
// free; TMPDIR wins so a caller can keep runs apart.
class Folder {
public:
    Folder() {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0) {
            base = "/dev/shm";
        }
        std::string pattern = (base / "volume-strip-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("mkdtemp failed");
        }
        path_ = pattern;
        madeFolder() = path_;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& path() const { return path_; }
    std::string file() const { return path_ + "/volume-strip.ini"; }

    std::set<std::string> names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

private:
    std::string path_;
};

// Static, so it goes when libFuzzer exits normally.
inline Folder& folder() {
    static Folder instance;
    return instance;
}

inline void writeBytes(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("cannot create " + path);
    }
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count <= 0) {
            fail("cannot write " + path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    ::close(fd);
}

inline std::string readBytes(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open " + path);
    }
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return bytes;
}

// ---- The reference reading, on Windows-1251 bytes ----

inline constexpr std::size_t MaxValueLength = 2047;

// A character lowered by the Cyrillic and Latin block rules.
inline char32_t lower(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0x0410 && c <= 0x042F)) {
        return c + 0x20;
    }
    if (c >= 0x0400 && c <= 0x040F) {
        return c + 0x50;
    }
    if (c == 0x0490) {
        return 0x0491;
    }
    return c;
}

// Case folding from Unicode rather than from the adapter's byte table: each byte is decoded to
// its character, and the character lowered by the block rules.
class Folding {
public:
    Folding() {
        for (int b = 0; b < 256; ++b) {
            const std::string utf8 = cp1251ToUtf8(std::string(1, static_cast<char>(b)));
            char32_t c = decode(utf8);
            if (utf8 == "?" && b != '?') {
                c = 0x110000 + static_cast<char32_t>(b);  // a hole in the code page: only itself
            }
            folded_[static_cast<std::size_t>(b)] = lower(c);
        }
        // The byte of the other case, when there is one.
        for (std::size_t b = 0; b < 256; ++b) {
            swapped_[b] = static_cast<char>(b);
            for (std::size_t o = 0; o < 256; ++o) {
                if (o != b && folded_[o] == folded_[b]) {
                    swapped_[b] = static_cast<char>(o);
                }
            }
        }
    }

    char32_t fold(char c) const { return folded_[static_cast<unsigned char>(c)]; }
    char swapCase(char c) const { return swapped_[static_cast<unsigned char>(c)]; }

    bool same(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (fold(a[i]) != fold(b[i])) {
                return false;
            }
        }
        return true;
    }

private:
    static char32_t decode(const std::string& utf8) {
        const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
        if (utf8.size() == 1) {
            return s[0];
        }
        if (utf8.size() == 2) {
            return static_cast<char32_t>(((s[0] & 0x1F) << 6) | (s[1] & 0x3F));
        }
        if (utf8.size() == 3) {
            return static_cast<char32_t>(((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
        }
        fail("a Windows-1251 byte decoded to " + std::to_string(utf8.size()) + " UTF-8 bytes");
    }

    std::array<char32_t, 256> folded_{};
    std::array<char, 256> swapped_{};
};

inline const Folding& folding() {
    static const Folding instance;
    return instance;
}

inline std::string swapCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = folding().swapCase(c);
    }
    return out;
}

template <class Char>
std::basic_string_view<Char> trimmed(std::basic_string_view<Char> s) {
    const auto blank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

inline std::string_view trim(std::string_view s) {
    return trimmed(s);
}

// Line contents without their breaks: lines end at LF, and one CR at the end of a line (the last
// one too) goes with the break.
template <class Char>
std::vector<std::basic_string_view<Char>> lines(std::basic_string_view<Char> text) {
    std::vector<std::basic_string_view<Char>> result;
    while (!text.empty()) {
        const std::size_t lf = text.find(Char('\n'));
        std::basic_string_view<Char> line = text.substr(0, lf);
        text =
            lf == std::basic_string_view<Char>::npos ? std::basic_string_view<Char>{} : text.substr(lf + 1);
        if (!line.empty() && line.back() == Char('\r')) {
            line.remove_suffix(1);
        }
        result.push_back(line);
    }
    return result;
}

// "[name]" after blanks; what follows the first ']' does not matter.
template <class Char>
std::optional<std::basic_string_view<Char>> header(std::basic_string_view<Char> line) {
    line = trimmed(line);
    if (line.empty() || line.front() != Char('[')) {
        return std::nullopt;
    }
    const std::size_t close = line.find(Char(']'));
    if (close == std::basic_string_view<Char>::npos) {
        return std::nullopt;
    }
    return trimmed(line.substr(1, close - 1));
}

template <class Char>
struct Pair {
    std::basic_string_view<Char> key;
    std::basic_string_view<Char> value;
};

template <class Char>
std::optional<Pair<Char>> pair(std::basic_string_view<Char> line) {
    const std::size_t equals = line.find(Char('='));
    if (equals == std::basic_string_view<Char>::npos) {
        return std::nullopt;
    }
    return Pair<Char>{trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1))};
}

// A value as a reader hands it back: blanks around it dropped, one pair of matching quotes
// taken off, cut to the longest value returned.
inline std::string asRead(std::string_view value) {
    value = trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, MaxValueLength));
}

// The first matching key in the first matching section; a later section of the same name is
// never looked at.
inline std::optional<std::string> lookUp(std::string_view text, std::string_view section,
                                         std::string_view key) {
    bool inSection = false;
    bool seenSection = false;
    for (const std::string_view line : lines(text)) {
        if (const auto name = header(line)) {
            if (seenSection) {
                return std::nullopt;
            }
            inSection = folding().same(*name, section);
            seenSection = inSection;
            continue;
        }
        if (inSection) {
            if (const auto p = pair(line); p && folding().same(p->key, key)) {
                return asRead(p->value);
            }
        }
    }
    return std::nullopt;
}

// Section and key names as they stand in the text, in order; a section without keys is listed
// with an empty key. At most limit of them.
inline std::vector<std::pair<std::string, std::string>> names(std::string_view text, std::size_t limit) {
    std::vector<std::pair<std::string, std::string>> result;
    std::optional<std::string_view> section;
    for (const std::string_view line : lines(text)) {
        if (result.size() >= limit) {
            break;
        }
        if (const auto name = header(line)) {
            section = name;
            result.emplace_back(*name, "");
        } else if (const auto p = pair(line); p && section) {
            result.emplace_back(*section, p->key);
        }
    }
    return result;
}

// ---- The reference reading of a file saved in a Unicode encoding ----

enum class Encoding { Windows1251, Utf8, Utf8WithMark, Utf16Le, Utf16Be };

// The length of the well-formed UTF-8 character at the front of s, from Unicode's table of
// well-formed byte sequences; 0 when there is none.
inline std::size_t wellFormedLength(std::string_view s) {
    const auto at = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0x100u; };
    const auto in = [](unsigned v, unsigned low, unsigned high) { return v >= low && v <= high; };
    const auto tail = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!in(at(i), 0x80, 0xBF)) {
                return false;
            }
        }
        return true;
    };
    const unsigned b = at(0);
    if (b <= 0x7F) {
        return 1;
    }
    if (in(b, 0xC2, 0xDF)) {
        return tail(1, 2) ? 2 : 0;
    }
    if (b == 0xE0) {
        return in(at(1), 0xA0, 0xBF) && tail(2, 3) ? 3 : 0;
    }
    if (in(b, 0xE1, 0xEC) || in(b, 0xEE, 0xEF)) {
        return tail(1, 3) ? 3 : 0;
    }
    if (b == 0xED) {
        return in(at(1), 0x80, 0x9F) && tail(2, 3) ? 3 : 0;
    }
    if (b == 0xF0) {
        return in(at(1), 0x90, 0xBF) && tail(2, 4) ? 4 : 0;
    }
    if (in(b, 0xF1, 0xF3)) {
        return tail(1, 4) ? 4 : 0;
    }
    if (b == 0xF4) {
        return in(at(1), 0x80, 0x8F) && tail(2, 4) ? 4 : 0;
    }
    return 0;
}

// How many bytes a malformed sequence at the front of s takes, the way iconv steps over one: its
// lead and the continuation bytes that follow, up to the length the lead promises.
inline std::size_t malformedLength(std::string_view s) {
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

inline Encoding encodingOf(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return Encoding::Utf8WithMark;
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return Encoding::Utf16Le;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return Encoding::Utf16Be;
    }
    bool beyondAscii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = wellFormedLength(bytes.substr(i));
        if (n == 0) {
            return Encoding::Windows1251;
        }
        beyondAscii = beyondAscii || n > 1;
        i += n;
    }
    return beyondAscii ? Encoding::Utf8 : Encoding::Windows1251;
}

inline std::string_view markOf(Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf8WithMark: return "\xEF\xBB\xBF";
        case Encoding::Utf16Le: return "\xFF\xFE";
        case Encoding::Utf16Be: return "\xFE\xFF";
        default: return "";
    }
}

inline bool isUtf16(Encoding encoding) {
    return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
}

// A Unicode file's text as characters: code points (a UTF-16 file's lone surrogates among them),
// and each byte of a malformed UTF-8 sequence as a mark of its own, its first byte told apart.
inline constexpr char32_t MalformedFirst = 0x110000;  // + the byte
inline constexpr char32_t MalformedMore = 0x110100;   // + the byte

inline bool continuesMalformed(char32_t c) {
    return c >= MalformedMore && c < MalformedMore + 0x100;
}

inline std::u32string utf8Characters(std::string_view s) {
    std::u32string out;
    while (!s.empty()) {
        const std::size_t n = wellFormedLength(s);
        if (n == 0) {
            const std::size_t bad = malformedLength(s);
            for (std::size_t k = 0; k < bad; ++k) {
                out += (k == 0 ? MalformedFirst : MalformedMore) + static_cast<unsigned char>(s[k]);
            }
            s.remove_prefix(bad);
            continue;
        }
        const auto* u = reinterpret_cast<const unsigned char*>(s.data());
        char32_t c = n == 1 ? u[0] : n == 2 ? u[0] & 0x1F : n == 3 ? u[0] & 0x0F : u[0] & 0x07;
        for (std::size_t k = 1; k < n; ++k) {
            c = (c << 6) | (u[k] & 0x3F);
        }
        out += c;
        s.remove_prefix(n);
    }
    return out;
}

inline std::u32string utf16Characters(std::string_view bytes, bool bigEndian) {
    std::vector<char32_t> units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            out += 0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else {
            out += units[i];
        }
    }
    return out;
}

// The characters of a Unicode file after its mark (a UTF-16 file's odd last byte is none).
inline std::u32string charactersOf(std::string_view bytes, Encoding encoding) {
    bytes.remove_prefix(markOf(encoding).size());
    return isUtf16(encoding) ? utf16Characters(bytes, encoding == Encoding::Utf16Be) : utf8Characters(bytes);
}

using test_text::appendUtf8;

// The characters as bytes again: malformed bytes as they were, surrogates in three bytes.
inline std::string bytesOf(std::u32string_view characters) {
    std::string out;
    for (const char32_t c : characters) {
        if (c >= MalformedFirst) {
            out += static_cast<char>(c & 0xFF);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

// The characters as a reader hands them over: '?' for each malformed sequence and surrogate.
inline std::string shownAs(std::u32string_view characters) {
    std::string out;
    for (const char32_t c : characters) {
        if (continuesMalformed(c)) {
            continue;
        }
        if (c >= MalformedFirst || (c >= 0xD800 && c <= 0xDFFF)) {
            out += '?';
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

// What a caller's UTF-8 stands for: each malformed sequence (a surrogate too) is one '?'.
inline std::u32string asGiven(std::string_view utf8) {
    std::u32string out;
    for (const char32_t c : utf8Characters(utf8)) {
        if (!continuesMalformed(c)) {
            out += c >= MalformedFirst ? U'?' : c;
        }
    }
    return out;
}

inline std::string utf16Bytes(std::u32string_view characters, bool bigEndian) {
    std::string out;
    const auto unit = [&](char32_t u) {
        const auto high = static_cast<char>(u >> 8);
        const auto low = static_cast<char>(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    for (const char32_t c : characters) {
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

inline bool sameCharacters(std::u32string_view a, std::u32string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The other case of each letter that has one.
inline std::u32string swapCase(std::u32string_view s) {
    std::u32string out;
    for (const char32_t c : s) {
        char32_t other = lower(c);
        if (other == c) {
            if ((c >= U'a' && c <= U'z') || (c >= 0x0430 && c <= 0x044F)) {
                other = c - 0x20;
            } else if (c >= 0x0450 && c <= 0x045F) {
                other = c - 0x50;
            } else if (c == 0x0491) {
                other = 0x0490;
            }
        }
        out += other;
    }
    return out;
}

// A value as read back from a Unicode file: as asRead, cut to the longest value in characters
// (a malformed sequence counts as one).
inline std::u32string asRead(std::u32string_view value) {
    value = trimmed(value);
    if (value.size() >= 2 && (value.front() == U'"' || value.front() == U'\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::size_t end = 0;
    for (std::size_t count = 0; end < value.size(); ++end) {
        if (!continuesMalformed(value[end]) && count++ == MaxValueLength) {
            break;
        }
    }
    return std::u32string(value.substr(0, end));
}

inline std::optional<std::u32string> lookUp(std::u32string_view text, std::u32string_view section,
                                            std::u32string_view key) {
    bool inSection = false;
    bool seenSection = false;
    for (const std::u32string_view line : lines(text)) {
        if (const auto name = header(line)) {
            if (seenSection) {
                return std::nullopt;
            }
            inSection = sameCharacters(*name, section);
            seenSection = inSection;
            continue;
        }
        if (inSection) {
            if (const auto p = pair(line); p && sameCharacters(p->key, key)) {
                return asRead(p->value);
            }
        }
    }
    return std::nullopt;
}

inline std::vector<std::pair<std::u32string, std::u32string>> names(std::u32string_view text,
                                                                    std::size_t limit) {
    std::vector<std::pair<std::u32string, std::u32string>> result;
    std::optional<std::u32string_view> section;
    for (const std::u32string_view line : lines(text)) {
        if (result.size() >= limit) {
            break;
        }
        if (const auto name = header(line)) {
            section = name;
            result.emplace_back(*name, U"");
        } else if (const auto p = pair(line); p && section) {
            result.emplace_back(*section, p->key);
        }
    }
    return result;
}

}  // namespace fuzz
