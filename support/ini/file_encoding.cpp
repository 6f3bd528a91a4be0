/*
 * Recognises how a settings file's bytes are encoded, by its opening mark or else by its content,
 * and converts between those bytes and text without the mark. Only UTF-16 is converted, to UTF-8
 * and back; other text keeps its bytes, so its reader must heed the encoding kept beside it.
 * Encoding puts back the mark and any odd last byte that decoding set aside.
 */
#include "support/ini/file_encoding.h"

#include "support/ini/unicode.h"

#include <algorithm>

namespace ini {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeMark = "\xFF\xFE";
constexpr std::string_view Utf16BeMark = "\xFE\xFF";

std::string_view markOf(Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf8WithMark: return Utf8Mark;
        case Encoding::Utf16Le: return Utf16LeMark;
        case Encoding::Utf16Be: return Utf16BeMark;
        case Encoding::Windows1251:
        case Encoding::Utf8: break;
    }
    return {};
}

bool isUtf16(Encoding encoding) {
    return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
}

}  // namespace

Encoding encodingOf(std::string_view fileBytes) {
    if (fileBytes.starts_with(Utf8Mark)) {
        return Encoding::Utf8WithMark;
    }
    if (fileBytes.starts_with(Utf16LeMark)) {
        return Encoding::Utf16Le;
    }
    if (fileBytes.starts_with(Utf16BeMark)) {
        return Encoding::Utf16Be;
    }
    const bool beyondAscii = std::any_of(fileBytes.begin(), fileBytes.end(),
                                         [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Plain ASCII fits both encodings and counts as Windows-1251; without a mark, UTF-8 needs at
    // least one byte from 0x80 up and a wholly valid sequence.
    return beyondAscii && unicode::isUtf8(fileBytes) ? Encoding::Utf8 : Encoding::Windows1251;
}

FileText decodeFile(std::string_view fileBytes) {
    FileText file;
    file.encoding = encodingOf(fileBytes);
    std::string_view body = fileBytes.substr(markOf(file.encoding).size());
    if (!isUtf16(file.encoding)) {
        file.text = std::string(body);
        return file;
    }
    // Half a UTF-16 unit cannot be converted: of a 5-byte body, 4 bytes are decoded and the fifth
    // waits in tail for encodeFile.
    if (body.size() % 2 != 0) {
        file.tail = std::string(body.substr(body.size() - 1));
        body.remove_suffix(1);
    }
    file.text = unicode::utf16ToUtf8(body, file.encoding == Encoding::Utf16Be);
    return file;
}

std::string encodeFile(const FileText& file) {
    std::string bytes(markOf(file.encoding));
    if (isUtf16(file.encoding)) {
        bytes += unicode::utf8ToUtf16(file.text, file.encoding == Encoding::Utf16Be);
    } else {
        bytes += file.text;
    }
    return bytes + file.tail;
}

std::string_view wholeLinesOf(std::string_view fileStart) {
    // Three bytes hold the longest mark. They may not tell unmarked UTF-8 from Windows-1251, but
    // both have an empty mark and a one-byte line feed, so the cut is the same.
    const Encoding encoding = encodingOf(fileStart.substr(0, 3));
    const std::size_t mark = markOf(encoding).size();
    if (!isUtf16(encoding)) {
        const std::size_t lineFeed = fileStart.find_last_of('\n');
        return fileStart.substr(0,
                                lineFeed == std::string_view::npos || lineFeed < mark ? mark : lineFeed + 1);
    }
    // Unit by unit from the last whole one, so that a byte 0x0A of another character is no break.
    const bool bigEndian = encoding == Encoding::Utf16Be;
    // With 9 bytes and a 2-byte mark, end starts at 8, leaving out the odd byte.
    for (std::size_t end = mark + (fileStart.size() - mark) / 2 * 2; end > mark; end -= 2) {
        const char high = fileStart[end - (bigEndian ? 2 : 1)];
        const char low = fileStart[end - (bigEndian ? 1 : 2)];
        if (high == '\0' && low == '\n') {
            return fileStart.substr(0, end);
        }
    }
    return fileStart.substr(0, mark);
}

}  // namespace ini
