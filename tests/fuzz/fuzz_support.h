#pragma once

// What the settings-file fuzz targets share: a folder of their own for the life of the process, the
// file in it, and a second, deliberately plain reading of the INI text to hold the adapter against.

#include "support/ini/cp1251.h"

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

// Case folding from Unicode rather than from the adapter's byte table: each byte is decoded to
// its character, and the character lowered by the Cyrillic and Latin block rules.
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

    static char32_t lower(char32_t c) {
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

inline std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Line contents without their breaks: lines end at LF, and one CR at the end of a line (the last
// one too) goes with the break.
inline std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        result.push_back(line);
    }
    return result;
}

// "[name]" after blanks; what follows the first ']' does not matter.
inline std::optional<std::string_view> header(std::string_view line) {
    line = trim(line);
    if (!line.starts_with('[')) {
        return std::nullopt;
    }
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return trim(line.substr(1, close - 1));
}

struct Pair {
    std::string_view key;
    std::string_view value;
};

inline std::optional<Pair> pair(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return Pair{trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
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

}  // namespace fuzz
