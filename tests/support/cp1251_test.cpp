#include "support/ini/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Pair {
    const char* utf8;
    const char* cp1251;
};

// Both directions agree on every character Windows-1251 has.
TEST(Cp1251, ConvertsBothWays) {
    const Pair cases[] = {
        {"", ""},
        {"Top=10", "Top=10"},
        {"Розміщення", "\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF"},
        {"ҐґЄєІіЇїЎўЁё", "\xA5\xB4\xAA\xBA\xB2\xB3\xAF\xBF\xA1\xA2\xA8\xB8"},
        {"€№«»—", "\x88\xB9\xAB\xBB\x97"},
        {"‚„…†‡‰‹‘’“”•–™›", "\x82\x84\x85\x86\x87\x89\x8B\x91\x92\x93\x94\x95\x96\x99\x9B"},
        {"\u00A0¤¦§©¬\u00AD®°±µ¶·", "\xA0\xA4\xA6\xA7\xA9\xAC\xAD\xAE\xB0\xB1\xB5\xB6\xB7"},
    };
    for (const Pair& c : cases) {
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
    }
}

TEST(Cp1251, CharactersWithoutAFormBecomeQuestionMarks) {
    const Pair toCp1251[] = {
        {"日本", "??"},  // no Windows-1251 form
        {"a\xF0\x9F\x94\x8A"
         "b",
         "a?b"},  // a four-byte character is one '?'
        {"ä-Я", "?-\xDF"},
        {"x\xFFy", "x?y"},                         // not UTF-8 at all
        {"x\xD0", "x?"},                           // cut off in the middle of a character
        {"\xE6\x97z", "?z"},                       // a broken sequence does not eat the next character
        {"\xE6\xD0\xAF", "?\xDF"},                 // nor the start of the next one
        {"\xC1\x81|\xE0\x90\x90", "?|?"},          // overlong forms of 'A' and of 'Р'
        {"\xED\xA0\x80|\xF4\x90\x80\x80", "?|?"},  // a surrogate, and beyond U+10FFFF
        {"\x80\xBF|\xF8\x88", "??|??"},            // continuation bytes and leads no character has
    };
    for (const Pair& c : toCp1251) {
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
    }
    EXPECT_EQ(cp1251ToUtf8("a\x98z"), "a?z");  // the one byte Windows-1251 leaves unassigned
}

// Every assigned byte stands for a character of its own, so a file's text survives the trip
// through UTF-8 whole.
TEST(Cp1251, EveryAssignedByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        if (b != 0x98) {
            all += static_cast<char>(b);
        }
    }
    EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(all)), all);
}

TEST(Cp1251, LowerCaseFoldsLatinAndCyrillicOnly) {
    const std::string upper = utf8ToCp1251("ABCXYZАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЂЃЉЊЌЋЏЎЈҐЁЄЇІЅ");
    const std::string lower = utf8ToCp1251("abcxyzабвгдежзийклмнопрстуфхцчшщъыьэюяђѓљњќћџўјґёєїіѕ");
    ASSERT_EQ(upper.size(), lower.size());
    for (std::size_t i = 0; i < upper.size(); ++i) {
        EXPECT_EQ(cp1251ToLower(upper[i]), lower[i]) << "at " << i;
        EXPECT_EQ(cp1251ToLower(lower[i]), lower[i]) << "at " << i;
    }
    const std::string others = utf8ToCp1251("09 [@]_`{~€№µ©«»");
    for (char c : others) {
        EXPECT_EQ(cp1251ToLower(c), c) << static_cast<int>(static_cast<unsigned char>(c));
    }
}

}  // namespace
