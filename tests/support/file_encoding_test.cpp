#include "support/ini/file_encoding.h"

#include "support/ini/cp1251.h"
#include "support/ini/unicode.h"

#include <gtest/gtest.h>

#include "tests/unicode_text.h"

#include <string>

namespace {

using namespace std::string_literals;
using ini::Encoding;

// A mark wins whatever follows it, so EF BB BF and then FF is still UTF-8 with a mark. Without a
// mark, one malformed spot makes the whole file Windows-1251: a section name in good UTF-8 does
// not outweigh the lone BF after Top=.
TEST(FileEncoding, AMarkOrWellFormedUtf8BeyondAsciiDecides) {
    const struct {
        const char* what;
        std::string bytes;
        Encoding expected;
    } cases[] = {
        {"empty, as a new file", "", Encoding::Windows1251},
        {"ASCII alone", "[Window]\r\nTop=1\r\n", Encoding::Windows1251},
        {"Windows-1251 Cyrillic", utf8ToCp1251("[Розміщення]\r\nTop=1\r\n"), Encoding::Windows1251},
        {"UTF-8 Cyrillic", "[Розміщення]\r\nTop=1\r\n", Encoding::Utf8},
        {"UTF-8 only in a comment line", "; нотатки\n[Window]\nTop=1\n", Encoding::Utf8},
        {"UTF-8 with one Windows-1251 byte", "[Розміщення]\nTop=\xBF\n", Encoding::Windows1251},
        {"UTF-8 cut short at the end", "[Стан]\n\xD0", Encoding::Windows1251},
        {"an overlong form", "k=\xC0\xAF", Encoding::Windows1251},
        {"a surrogate in three bytes", "k=\xED\xA0\x80", Encoding::Windows1251},
        {"UTF-8 mark", "\xEF\xBB\xBF[Window]\r\n", Encoding::Utf8WithMark},
        {"UTF-8 mark, then bytes no UTF-8 has", "\xEF\xBB\xBFk=\xFF", Encoding::Utf8WithMark},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", Encoding::Utf8WithMark},
        {"UTF-16 LE mark", test_text::file(Encoding::Utf16Le, u"[Стан]"), Encoding::Utf16Le},
        {"UTF-16 BE mark", test_text::file(Encoding::Utf16Be, u"[Стан]"), Encoding::Utf16Be},
        {"UTF-16 LE mark, odd length", "\xFF\xFE[\x00x"s, Encoding::Utf16Le},
        {"UTF-16 BE mark alone", "\xFE\xFF", Encoding::Utf16Be},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini::encodingOf(c.bytes), c.expected) << c.what;
    }
}

// Whatever a file holds, taking it apart and putting it together gives its bytes back: lone and
// reversed surrogates, an odd last byte, bytes no encoding has.
TEST(FileEncoding, DecodedAndEncodedAgainEveryByteComesBack) {
    // A lone surrogate has no proper UTF-8 form, so the text carries it as three bytes, D800 as ED
    // A0 80, which lets encodeFile restore the unit.
    const struct {
        const char* what;
        std::string bytes;
        Encoding encoding;
        // Neither the mark nor an odd last byte shows up here: FE FF 00 6B 00 3D 04 gives just
        // "k=". The 04 must still come back from encodeFile, so FileText has to carry it apart
        // from the text.
        std::string text;  // as the engine edits it
    } cases[] = {
        {"UTF-16 LE", test_text::file(Encoding::Utf16Le, u"[Стан]\r\nk=\U0001F50A\n"), Encoding::Utf16Le,
         "[Стан]\r\nk=\U0001F50A\n"},
        {"UTF-16 BE", test_text::file(Encoding::Utf16Be, u"[Стан]\r\nk=\U0001F50A\n"), Encoding::Utf16Be,
         "[Стан]\r\nk=\U0001F50A\n"},
        {"lone surrogates", test_text::file(Encoding::Utf16Le, u"a\xD800|\xDC00\xD800|\xDBFF"),
         Encoding::Utf16Le, "a\xED\xA0\x80|\xED\xB0\x80\xED\xA0\x80|\xED\xAF\xBF"},
        {"odd last byte", "\xFE\xFF\x00k\x00=\x04"s, Encoding::Utf16Be, "k="},
        {"NUL units", "\xFF\xFEk\x00\x00\x00"s, Encoding::Utf16Le, std::string("k\0", 2)},
        {"UTF-8 mark and a stray byte", "\xEF\xBB\xBF[A]\r\nk=\xFF\r\n", Encoding::Utf8WithMark,
         "[A]\r\nk=\xFF\r\n"},
        {"Windows-1251", utf8ToCp1251("[Стан]\r\n") + "\x98", Encoding::Windows1251,
         utf8ToCp1251("[Стан]\r\n") + "\x98"},
    };
    for (const auto& c : cases) {
        const ini::FileText file = ini::decodeFile(c.bytes);
        EXPECT_EQ(file.encoding, c.encoding) << c.what;
        EXPECT_EQ(file.text, c.text) << c.what;
        EXPECT_EQ(ini::encodeFile(file), c.bytes) << c.what;
    }
}

// Names match in a Unicode file exactly as in a Windows-1251 one: every byte's character folds to
// the character of the byte cp1251ToLower gives.
// The beginning of a file is cut after its last line feed, as the file's encoding writes one: a
// byte 0x0A inside a UTF-16 character is none, and nothing is left of a line the cut runs through.
TEST(FileEncoding, TheBeginningOfAFileIsCutAfterItsLastWholeLine) {
    const std::string le = test_text::file(Encoding::Utf16Le, u"[А]\r\nTop=1\r\nЊ");  // Њ is 0A 04
    const std::string be = test_text::file(Encoding::Utf16Be, u"[А]\r\nTop=1\r\n\u0A00");
    const struct {
        const char* what;
        std::string start;
        std::string lines;
    } cases[] = {
        {"Windows-1251", "[\xC0]\r\nTop=1\r\nLeft=2", "[\xC0]\r\nTop=1\r\n"},
        {"a line feed alone", "Top=1\nLeft", "Top=1\n"},
        {"no line ends", "Top=1", ""},
        {"UTF-8 with its mark, no line ends", "\xEF\xBB\xBFTop=1", "\xEF\xBB\xBF"},
        {"UTF-16 LE", le, le.substr(0, le.size() - 2)},
        {"UTF-16 LE, cut inside a unit", le + "\x0A", le.substr(0, le.size() - 2)},
        {"UTF-16 BE", be, be.substr(0, be.size() - 2)},
        {"UTF-16 mark alone", "\xFF\xFE", "\xFF\xFE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini::wholeLinesOf(c.start), c.lines) << c.what;
    }
}

// Names match in a Unicode file exactly as in a Windows-1251 one: every byte's character folds to
// the character of the byte cp1251ToLower gives.
TEST(Unicode, LowerCaseAgreesWithWindows1251) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = cp1251ToUtf8(byte);
        if (b == 0x98) {
            continue;  // unassigned
        }
        const char32_t c = unicode::stepUtf8(utf8).character;
        // The reference goes the other way round: fold the byte first, then convert it. For DF
        // that is FF, so U+042F must fold to U+044F.
        const char32_t lower =
            unicode::stepUtf8(cp1251ToUtf8(std::string(1, cp1251ToLower(byte[0])))).character;
        EXPECT_EQ(unicode::toLower(c), lower) << "byte " << b;
    }
}

// A malformed value gives as many '?' in a Unicode file as in a Windows-1251 one.
TEST(Unicode, MalformedSequencesBecomeWhatTheWindows1251ConversionMakes) {
    const char* const inputs[] = {
        "x\xFFy",
        "x\xD0",
        "\xE6\x97z",
        "\xE6\xD0\xAF",
        "\xC1\x81|\xE0\x90\x90",
        "\xED\xA0\x80|\xF4\x90\x80\x80",
        "\x80\xBF|\xF8\x88",
    };
    for (const char* input : inputs) {
        // The trip through Windows-1251 serves as the reference because the well-formed characters
        // in these inputs all have a form there; E6 D0 AF gives "?Я" either way.
        EXPECT_EQ(unicode::wellFormedUtf8(input), cp1251ToUtf8(utf8ToCp1251(input))) << input;
        EXPECT_FALSE(unicode::isUtf8(input)) << input;
    }
    // Checked against a literal, since the trip through Windows-1251 would turn U+1F50A into '?'.
    EXPECT_EQ(unicode::wellFormedUtf8("Стан \U0001F50A"), "Стан \U0001F50A");
}

}  // namespace
