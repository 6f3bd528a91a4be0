/*
 * Pins how a value is found in INI text and how text is changed to hold a new one, with text
 * passed in and returned rather than files touched. Reads give an optional value; writes give the
 * whole new text, or nullopt when the write is refused. readValue and withValue work on bytes as
 * given, while readUtf8 and withUtf8Value take and give UTF-8 and convert to and from the encoding
 * the file is in. The tables cover Windows-1251 files first, then the same rules in Unicode ones.
 */
#include "support/ini/ini_text.h"

#include "support/ini/cp1251.h"

#include <gtest/gtest.h>

#include "tests/unicode_text.h"

#include <optional>
#include <string>
#include <utility>

namespace {

// ---- Reading ----

struct ReadCase {
    const char* what;
    const char* file;  // UTF-8 here, Windows-1251 in the file
    const char* section;
    const char* key;
    // nullopt means the key was not found, which is kept apart from "", a key that is there with
    // nothing after its '='.
    std::optional<std::string> expected;
};

// The first section of a matching name is the one searched: with Top only in a second [main], the
// read finds nothing. "[Main" without its bracket is no header, so the Top=2 after it still
// belongs to the section above. Blanks around a value go, but those inside a matching pair of
// quotes stay, and an unpaired quote is part of the value.
TEST(IniText, ReadsValuesTheWayWindowsDoes) {
    const ReadCase cases[] = {
        {"CRLF", "[Main]\r\nTop=10\r\n", "Main", "Top", "10"},
        {"LF", "[Main]\nTop=10\n", "Main", "Top", "10"},
        {"no final line break", "[Main]\nTop=10", "Main", "Top", "10"},
        {"Latin case", "[MAIN]\ntop=10\n", "main", "TOP", "10"},
        {"Cyrillic case", "[Розміщення]\nВерх=5\n", "розміщення", "ВЕРХ", "5"},
        {"every Cyrillic capital", "[ЂЃЉЊЌЋЏЎЈҐЁЄЇІЅАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ]\nk=1\n",
         "ђѓљњќћџўјґёєїіѕабвгдежзийклмнопрстуфхцчшщъыьэюя", "K", "1"},
        {"spaces and tabs", "  [ Main ] \t\n \t Top \t=  10 \t\r\n", "Main", "Top", "10"},
        {"blanks around the asked names", "[Main]\nTop=10\n", " \tMain ", "Top\t", "10"},
        {"double quotes", "[Main]\nTop=\" 10 \"\n", "Main", "Top", " 10 "},
        {"single quotes", "[Main]\nTop='a b'\n", "Main", "Top", "a b"},
        {"mismatched quotes kept", "[Main]\nTop=\"a'\n", "Main", "Top", "\"a'"},
        {"lone quote kept", "[Main]\nTop=\"\n", "Main", "Top", "\""},
        {"empty value", "[Main]\nTop=\nLeft=1\n", "Main", "Top", ""},
        {"'=' in the value", "[Main]\nTop=a=b\n", "Main", "Top", "a=b"},
        {"Cyrillic value", "[Main]\nНазва=Гучність\n", "Main", "Назва", "Гучність"},
        {"comments and garbage skipped", "[Main]\n; Top=1\ngarbage\n[Main\nTop=2\n", "Main", "Top", "2"},
        {"first duplicate key", "[Main]\nTop=1\ntop=2\n", "Main", "Top", "1"},
        {"first duplicate section", "[Main]\nLeft=1\n[main]\nTop=2\n", "Main", "Top", std::nullopt},
        {"key of another section", "[Other]\nTop=1\n[Main]\nLeft=2\n", "Main", "Top", std::nullopt},
        {"key before any section", "Top=1\n[Main]\nLeft=2\n", "Main", "Top", std::nullopt},
        {"missing section", "[Other]\nTop=1\n", "Main", "Top", std::nullopt},
        {"missing key", "[Main]\nLeft=1\n", "Main", "Top", std::nullopt},
        {"empty file", "", "Main", "Top", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(ini::readUtf8(utf8ToCp1251(c.file), c.section, c.key), c.expected) << c.what;
    }
}

TEST(IniText, ReturnsAtMost2047CharactersOfAValue) {
    // The last row shows that quotes come off before the cut. It stores 2048 characters, quotes
    // included, and gives the 2046 inside; cutting to 2047 first would lose the closing quote and
    // leave the opening one in the value.
    const std::pair<std::string, std::string> values[] = {
        {std::string(3000, 'x'), std::string(2047, 'x')},
        {std::string(2047, 'x'), std::string(2047, 'x')},
        {"\"" + std::string(2046, 'x') + "\"", std::string(2046, 'x')},
    };
    for (const auto& [stored, expected] : values) {
        EXPECT_EQ(ini::readValue("[Main]\nTop=" + stored + "\n", "Main", "Top"), expected);
    }
    // Characters, not UTF-8 bytes: each 'ї' is one byte in the file and two in the result.
    std::string longCyrillic;
    for (int i = 0; i < 3000; ++i) {
        longCyrillic += "ї";
    }
    EXPECT_EQ(ini::readUtf8(utf8ToCp1251("[Main]\nTop=" + longCyrillic + "\n"), "Main", "Top"),
              longCyrillic.substr(0, 2 * 2047));
}

// The byte functions take the file's bytes as they are; only the UTF-8 ones convert.
TEST(IniText, ByteFunctionsLeaveBytesUnconverted) {
    const std::string file = "[\xD1\xF2\xE0\xED]\r\nName=a\x98z\r\n";  // [Стан], and the unassigned byte
    // Names still match without regard to case here: F1 is the small letter of D1 in Windows-1251.
    EXPECT_EQ(ini::readValue(file, "\xF1\xF2\xE0\xED", "name"), "a\x98z");
    EXPECT_EQ(ini::readUtf8(file, "стан", "name"), "a?z");
    EXPECT_EQ(ini::withValue(file, "\xD1\xF2\xE0\xED", "Name", "\xFF\x98"),
              "[\xD1\xF2\xE0\xED]\r\nName=\xFF\x98\r\n");
}

// ---- Writing ----

const char* const HandEdited =
    "; volume-strip settings\n"
    "\n"
    "[Window]\n"
    "Left=12\n"
    "  ; pinned by hand\n"
    "Top = 34\n"
    "garbage line\n"
    "\n"
    "[Sound]\n"
    "Muted=0\n";

// Texts are UTF-8 here and turned into Windows-1251 before the call. The table holds accepted
// writes alone, as after has no way to say refused.
struct WriteCase {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// A replaced line is written anew, with the key spelled as asked, no blanks around '=' and CR LF
// even among LF lines: "Top = 34\n" becomes "Top=99\r\n". Blanks around the value are stored. A
// new key goes above the blank lines that end its section, so the gap before the next header
// stays. A last line ending in a lone CR gets just the LF, or it would end in CR CR LF.
TEST(IniText, WritesChangeOnlyTheLineTheyNeed) {
    const WriteCase cases[] = {
        {"update in place", HandEdited, "Window", "Top", "99",
         "; volume-strip settings\n\n[Window]\nLeft=12\n  ; pinned by hand\nTop=99\r\n"
         "garbage line\n\n[Sound]\nMuted=0\n"},
        {"update matches names case-insensitively", "[Розміщення]\r\nВерх=1\r\n[Інше]\r\n", "РОЗМІЩЕННЯ",
         "верх", "2", "[Розміщення]\r\nверх=2\r\n[Інше]\r\n"},
        {"blanks around the names dropped", "[A]\r\nx=1\r\n", " a\t", "\tx ", " 2 ", "[A]\r\nx= 2 \r\n"},
        {"new key after the last non-blank line of its section", HandEdited, "Window", "Width", "300",
         "; volume-strip settings\n\n[Window]\nLeft=12\n  ; pinned by hand\nTop = 34\n"
         "garbage line\nWidth=300\r\n\n[Sound]\nMuted=0\n"},
        {"new key in the first of duplicate sections", "[A]\nx=1\n[B]\n[A]\n", "a", "y", "2",
         "[A]\nx=1\ny=2\r\n[B]\n[A]\n"},
        {"new key in an empty last section", "[A]\nx=1\n[B]", "B", "y", "2", "[A]\nx=1\n[B]\r\ny=2\r\n"},
        {"new section at the end", HandEdited, "Option", "Topmost", "1",
         "; volume-strip settings\n\n[Window]\nLeft=12\n  ; pinned by hand\nTop = 34\n"
         "garbage line\n\n[Sound]\nMuted=0\n[Option]\r\nTopmost=1\r\n"},
        {"new section after a last line without a break", "[Sound]\nMuted=0", "Option", "Topmost", "1",
         "[Sound]\nMuted=0\r\n[Option]\r\nTopmost=1\r\n"},
        {"new key after a last line ending in a lone CR", "[Стан]\r\nSnap=1\r", "Стан", "Mini", "1",
         "[Стан]\r\nSnap=1\r\nMini=1\r\n"},
        {"new section after a last line ending in a lone CR", "[A]\r\nx=1\r", "B", "y", "2",
         "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        {"empty file", "", "Window", "Top", "1", "[Window]\r\nTop=1\r\n"},
    };
    for (const WriteCase& c : cases) {
        EXPECT_EQ(ini::withUtf8Value(utf8ToCp1251(c.before), c.section, c.key, c.value),
                  utf8ToCp1251(c.after))
            << c.what;
    }
}

TEST(IniText, StoresWindows1251WithCrlf) {
    std::string file = *ini::withUtf8Value("", "Розміщення", "Top", "Ліворуч");
    file = *ini::withUtf8Value(file, "Розміщення", "Left", "€5");
    // Bytes are spelled out so that the result does not rest on utf8ToCp1251. The literal is split
    // after \x88 because a hex escape takes in every hex digit that follows, the 5 too.
    EXPECT_EQ(file,
              "[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\n"
              "Top=\xCB\xB3\xE2\xEE\xF0\xF3\xF7\r\n"
              "Left=\x88"
              "5\r\n");
    EXPECT_EQ(ini::readUtf8(file, "розміщення", "top"), "Ліворуч");
    EXPECT_EQ(ini::readUtf8(file, "Розміщення", "Left"), "€5");
}

// Names and values that would change the file's structure are refused, not stored otherwise.
TEST(IniText, RefusesWhatWouldChangeTheStructure) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each of these would read back as something else: "1\r\n[Evil]" would start a section, and
    // key "To=p" would be stored as To=p=1, which is key To with value p=1. The key " [Top]" shows
    // that blanks are dropped before the check for a leading '['.
    const Case cases[] = {
        {"Window", "Top", "1\r\n[Evil]"}, {"Window", "Top", "1\r"},  {"Window", "Top", "1\n"},
        {"Win\ndow", "Top", "1"},         {"Window", "T\rop", "1"},  {"Win]dow", "Top", "1"},
        {"Window", "To=p", "1"},          {"Window", " [Top]", "1"}, {"Window", "[", "1"},
    };
    const std::string file = "[Window]\r\nTop=10\r\n";
    for (const Case& c : cases) {
        EXPECT_EQ(ini::withUtf8Value(file, c.section, c.key, c.value), std::nullopt)
            << c.section << " " << c.key << " " << c.value;
    }
    // What only looks close to those is stored: '[' inside a key or the section, ']' and '=' in
    // a value, '[' opening a value.
    EXPECT_EQ(ini::withUtf8Value(file, "[Win", "a[b", "[x]=y"), file + "[[Win]\r\na[b=[x]=y\r\n");
}

// ---- Files in a Unicode encoding ----

using ini::Encoding;
using test_text::UnicodeEncodings;

// Read, changed and added to in the encoding the file is in, names matched without regard to case
// as in Windows-1251; the file is never left holding Windows-1251 next to its own encoding.
TEST(IniTextInUnicodeFiles, ReadAndWrittenInTheFilesOwnEncoding) {
    // Line ends are mixed and the comment holds a character Windows-1251 lacks, so a rewrite of
    // line ends or a detour through Windows-1251 would show in the comparisons below.
    const std::u16string before =
        u"; мій файл \U0001F50A\r\n[Розміщення]\r\nTop = 10\r\n\r\n[Інше]\nключ=значення\n";
    const std::u16string updated =
        u"; мій файл \U0001F50A\r\n[Розміщення]\r\ntop=20\r\n\r\n[Інше]\nключ=значення\n";
    const std::u16string added = updated + u"[Стан]\r\nSnap=1\r\n";
    for (const Encoding encoding : UnicodeEncodings) {
        const auto file = [&](const std::u16string& text) { return test_text::file(encoding, text); };
        const char* what = test_text::nameOf(encoding);
        EXPECT_EQ(ini::readUtf8(file(before), "розміщення", "TOP"), "10") << what;
        EXPECT_EQ(ini::readUtf8(file(before), " ІНШЕ", "Ключ"), "значення") << what;
        EXPECT_EQ(ini::readUtf8(file(before), "Стан", "Snap"), std::nullopt) << what;

        const std::optional<std::string> first = ini::withUtf8Value(file(before), "РОЗМІЩЕННЯ", "top", "20");
        EXPECT_EQ(first, file(updated)) << what;
        // Starts from the first result, so one file goes through two writes. If the first is
        // refused, value_or gives an empty file and the checks fail in the ordinary way.
        const std::optional<std::string> second = ini::withUtf8Value(first.value_or(""), "Стан", "Snap", "1");
        EXPECT_EQ(second, file(added)) << what;
        EXPECT_EQ(ini::readUtf8(second.value_or(""), "стан", "snap"), "1") << what;
    }
}

// What the engine does not understand stays where it is, byte for byte; what a caller gives that
// is not UTF-8 is written as '?', as into a Windows-1251 file.
TEST(IniTextInUnicodeFiles, EveryOtherByteKept) {
    using namespace std::string_literals;
    const auto le = [](std::u16string_view text) { return test_text::file(Encoding::Utf16Le, text); };
    const auto be = [](std::u16string_view text) { return test_text::file(Encoding::Utf16Be, text); };
    // The encoding comes from the whole file, not the line touched: one Cyrillic comment is enough
    // for a new section name to be written as UTF-8. In the UTF-16 row the trailing "Z" makes half
    // a unit, and the new line goes in before it, since after it the units would be out of step.
    // In the last row FF gives one '?' and ED A0 80, a surrogate, gives one more.
    const struct {
        const char* what;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"UTF-8 whose only non-ASCII is in another line", "; нотатки\n[Window]\nTop=1\n", "Розміщення", "Top",
         "5", "; нотатки\n[Window]\nTop=1\n[Розміщення]\r\nTop=5\r\n"},
        {"UTF-16 with a lone surrogate and an odd last byte", le(u"[A]\r\nk=\xD800x\r\n") + "Z", "A", "n",
         "1", le(u"[A]\r\nk=\xD800x\r\nn=1\r\n") + "Z"},
        {"UTF-16 with a last line without a break", be(u"[A]\r\nk=1"), "A", "n", "2",
         be(u"[A]\r\nk=1\r\nn=2\r\n")},
        {"UTF-8 mark and a byte no UTF-8 has", "\xEF\xBB\xBF[A]\r\nk=\xFF\r\n", "a", "N", "1",
         "\xEF\xBB\xBF[A]\r\nk=\xFF\r\nN=1\r\n"},
        {"characters Windows-1251 lacks", be(u"[A]\r\n"), "A", "k", "日本 \U0001F50A",
         be(u"[A]\r\nk=日本 \U0001F50A\r\n")},
        {"a value that is not UTF-8", "[Стан]\nk=1\n", "Стан", "k", "a\xFF\xED\xA0\x80z",
         "[Стан]\nk=a??z\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini::withUtf8Value(c.before, c.section, c.key, c.value), c.after) << c.what;
    }

    // Read, they come back as UTF-8: '?' for what is not a character.
    EXPECT_EQ(ini::readUtf8(le(u"[A]\r\nk=\xD800x\r\n") + "Z", "A", "k"), "?x");
    // The stray FF becomes '?' in what is returned, though the write above left the byte itself in
    // the file.
    EXPECT_EQ(ini::readUtf8("\xEF\xBB\xBF[A]\r\nk=\xFF\r\n", "A", "k"), "?");
    EXPECT_EQ(ini::readUtf8(le(u"[A]\r\nk=") + "Z", "A", "k"), "");  // the odd byte is no part of it
}

TEST(IniTextInUnicodeFiles, ReturnsAtMost2047Characters) {
    std::u16string longValue;
    for (int i = 0; i < 1500; ++i) {
        longValue += u"ї\U0001F50A";
    }
    // Each "ї\U0001F50A" is two characters but three UTF-16 units. 2047 / 2 is 1023 pairs, or 3069
    // units and 2046 characters, and the added "ї" makes 2047. Counting units or bytes instead of
    // characters would cut elsewhere.
    const std::string expected = test_text::utf8(longValue.substr(0, 2047 / 2 * 3)) + "ї";
    for (const Encoding encoding : UnicodeEncodings) {
        const std::string file = test_text::file(encoding, u"[Main]\nTop=" + longValue + u"\n");
        EXPECT_EQ(ini::readUtf8(file, "Main", "Top"), expected) << test_text::nameOf(encoding);
    }
}

// Windows-1251 bytes that happen to be UTF-8 would read back as other characters: refused.
TEST(IniText, RefusesAWindows1251WriteThatWouldReadAsUtf8) {
    // The Ї is the byte AF, which cannot start a UTF-8 character, and it alone keeps this file
    // reading as Windows-1251.
    const std::string file = utf8ToCp1251("[A]\r\nk=Ї\r\n");
    EXPECT_EQ(ini::withUtf8Value(file, "A", "k", "РЈ"), std::nullopt);  // D0 A3, which is "У" in UTF-8
    // D0 followed by CR is a broken sequence, so the file still reads as Windows-1251 without the
    // AF.
    EXPECT_EQ(ini::withUtf8Value(file, "A", "k", "Р"), "[A]\r\nk=\xD0\r\n");
    // The same value as in the refused write is accepted under a new key, because the AF stays in
    // the line of k.
    EXPECT_EQ(ini::withUtf8Value(file, "A", "n", "РЈ"), utf8ToCp1251("[A]\r\nk=Ї\r\nn=РЈ\r\n"));
}

}  // namespace
