#include "support/ini/ini_text.h"

#include "support/ini/cp1251.h"
#include "support/ini/file_encoding.h"
#include "support/ini/unicode.h"

#include <utility>
#include <vector>

namespace ini {
namespace {

// What the text being edited is in: Windows-1251 bytes, or UTF-8 (a Unicode file's text). The
// structure ('[', ']', '=', blanks, line breaks) is ASCII in both, so only names and the length
// of a value need to know.
enum class Form { Cp1251, Utf8 };

struct Line {
    std::size_t begin;  // first byte
    std::size_t end;    // end of the content, before CR/LF
    std::size_t next;   // first byte of the next line
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t newline = text.find('\n', begin);
        const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        if (end > begin && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back({begin, end, next});
        begin = next;
    }
    return lines;
}

std::string_view contentOf(std::string_view text, const Line& line) {
    return text.substr(line.begin, line.end - line.begin);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool sameCp1251Name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (cp1251ToLower(a[i]) != cp1251ToLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Character by character; a malformed sequence only matches the same bytes.
bool sameUtf8Name(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        const unicode::Utf8Step x = unicode::stepUtf8(a, true);
        const unicode::Utf8Step y = unicode::stepUtf8(b, true);
        if (x.character == unicode::NoCharacter || y.character == unicode::NoCharacter) {
            if (a.substr(0, x.length) != b.substr(0, y.length)) {
                return false;
            }
        } else if (unicode::toLower(x.character) != unicode::toLower(y.character)) {
            return false;
        }
        a.remove_prefix(x.length);
        b.remove_prefix(y.length);
    }
    return a.empty() && b.empty();
}

bool sameName(std::string_view a, std::string_view b, Form form) {
    return form == Form::Cp1251 ? sameCp1251Name(a, b) : sameUtf8Name(a, b);
}

// The first MaxValueLength characters of a value.
std::string_view cutValue(std::string_view value, Form form) {
    if (form == Form::Cp1251) {
        return value.substr(0, MaxValueLength);
    }
    std::size_t end = 0;
    for (std::size_t count = 0; count < MaxValueLength && end < value.size(); ++count) {
        end += unicode::stepUtf8(value.substr(end), true).length;
    }
    return value.substr(0, end);
}

// "[name]" with optional spaces around; anything after the first ']' is ignored.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return trim(line.substr(1, close - 1));
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> entryOf(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return Entry{trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
}

struct Found {
    std::optional<std::size_t> section;  // header line of the first matching section
    std::size_t sectionEnd = 0;          // one past its last line
    std::optional<std::size_t> key;      // first matching key line in it
};

Found find(std::string_view text, const std::vector<Line>& lines, std::string_view section,
           std::string_view key, Form form) {
    Found found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content = contentOf(text, lines[i]);
        if (const auto name = sectionName(content)) {
            if (found.section) {
                found.sectionEnd = i;
                return found;
            }
            if (sameName(*name, section, form)) {
                found.section = i;
            }
            continue;
        }
        if (found.section && !found.key) {
            if (const auto entry = entryOf(content); entry && sameName(entry->key, key, form)) {
                found.key = i;
            }
        }
    }
    found.sectionEnd = lines.size();
    return found;
}

// What ends the last line of text so that a new line can follow: nothing after a line break, only
// the LF after a lone CR (a CRLF split in two would read as part of the value), else a CRLF.
std::string_view lineBreakAfter(std::string_view text) {
    if (text.empty() || text.back() == '\n') {
        return "";
    }
    return text.back() == '\r' ? "\n" : "\r\n";
}

// Names and values that would change the file's structure cannot be stored as they are.
bool storable(std::string_view section, std::string_view key, std::string_view value) {
    const auto breaksLine = [](std::string_view s) {
        return s.find_first_of("\r\n") != std::string_view::npos;
    };
    // A key line that starts with "[" would read back as a section header.
    return !breaksLine(section) && !breaksLine(key) && !breaksLine(value) &&
           section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos &&
           !key.starts_with('[');
}

std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key,
                                     Form form) {
    const std::vector<Line> lines = splitLines(text);
    const Found found = find(text, lines, trim(section), trim(key), form);
    if (!found.key) {
        return std::nullopt;
    }
    std::string_view value = entryOf(contentOf(text, lines[*found.key]))->value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(cutValue(value, form));
}

std::optional<std::string> setValue(std::string_view text, std::string_view section, std::string_view key,
                                    std::string_view value, Form form) {
    section = trim(section);
    key = trim(key);
    if (!storable(section, key, value)) {
        return std::nullopt;
    }
    const std::vector<Line> lines = splitLines(text);
    const Found found = find(text, lines, section, key, form);
    const std::string entry = std::string(key) + "=" + std::string(value) + "\r\n";

    std::string result;
    if (found.key) {
        const Line& line = lines[*found.key];
        result.append(text.substr(0, line.begin)).append(entry).append(text.substr(line.next));
    } else if (found.section) {
        // After the last non-blank line, so blank lines before the next section stay there.
        std::size_t last = *found.section;
        for (std::size_t i = last + 1; i < found.sectionEnd; ++i) {
            if (!trim(contentOf(text, lines[i])).empty()) {
                last = i;
            }
        }
        const Line& line = lines[last];
        result.append(text.substr(0, line.next));
        result.append(lineBreakAfter(result));
        result.append(entry).append(text.substr(line.next));
    } else {
        result.append(text);
        result.append(lineBreakAfter(result));
        result.append("[").append(section).append("]\r\n").append(entry);
    }
    return result;
}

}  // namespace

std::optional<std::string> readValue(std::string_view fileBytes, std::string_view section,
                                     std::string_view key) {
    return findValue(fileBytes, section, key, Form::Cp1251);
}

std::optional<std::string> withValue(std::string_view fileBytes, std::string_view section,
                                     std::string_view key, std::string_view value) {
    return setValue(fileBytes, section, key, value, Form::Cp1251);
}

std::optional<std::string> readUtf8(std::string_view fileBytes, std::string_view section,
                                    std::string_view key) {
    const FileText file = decodeFile(fileBytes);
    if (file.encoding == Encoding::Windows1251) {
        const std::optional<std::string> value =
            readValue(file.text, utf8ToCp1251(section), utf8ToCp1251(key));
        if (!value) {
            return std::nullopt;
        }
        return cp1251ToUtf8(*value);
    }
    const std::optional<std::string> value =
        findValue(file.text, unicode::wellFormedUtf8(section), unicode::wellFormedUtf8(key), Form::Utf8);
    if (!value) {
        return std::nullopt;
    }
    return unicode::wellFormedUtf8(*value);  // a lone surrogate, or a bad byte after a mark
}

std::optional<std::string> withUtf8Value(std::string_view fileBytes, std::string_view section,
                                         std::string_view key, std::string_view value) {
    // The conversions never make a line break, ']', '=' or '[' (what they cannot convert becomes
    // '?'), so checking the converted text is checking what the caller gave.
    FileText file = decodeFile(fileBytes);
    if (file.encoding == Encoding::Windows1251) {
        std::optional<std::string> result =
            withValue(file.text, utf8ToCp1251(section), utf8ToCp1251(key), utf8ToCp1251(value));
        // Windows-1251 that would read as UTF-8 next time would not read back as written.
        if (result && encodingOf(*result) != Encoding::Windows1251) {
            return std::nullopt;
        }
        return result;
    }
    std::optional<std::string> text =
        setValue(file.text, unicode::wellFormedUtf8(section), unicode::wellFormedUtf8(key),
                 unicode::wellFormedUtf8(value), Form::Utf8);
    if (!text) {
        return std::nullopt;
    }
    file.text = std::move(*text);
    return encodeFile(file);
}

}  // namespace ini
