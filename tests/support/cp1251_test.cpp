#include "platform/posix/text_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Pair {
    const char* utf8;
    const char* cp1251;
};

// Both directions agree on every character Windows-1251 has.
TEST(TextCodec, ConvertsBothWays)
{
    const Pair cases[] = {
        {"", ""},
        {"Top=10", "Top=10"},
        {"Розміщення", "\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF"},
        {"ҐґЄєІіЇїЎўЁё", "\xA5\xB4\xAA\xBA\xB2\xB3\xAF\xBF\xA1\xA2\xA8\xB8"},
        {"€№«»—", "\x88\xB9\xAB\xBB\x97"},
    };
    for (const Pair& c : cases) {
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
    }
}

TEST(TextCodec, CharactersWithoutAFormBecomeQuestionMarks)
{
    const Pair toCp1251[] = {
        {"日本", "??"},                 // no Windows-1251 form
        {"a\xF0\x9F\x94\x8A" "b", "a?b"}, // a four-byte character is one '?'
        {"ä-Я", "?-\xDF"},
        {"x\xFFy", "x?y"},                // not UTF-8 at all
        {"x\xD0", "x?"},                  // cut off in the middle of a character
        {"\xE6\x97z", "?z"},              // a broken sequence does not eat the next character
    };
    for (const Pair& c : toCp1251) {
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
    }
    EXPECT_EQ(cp1251ToUtf8("a\x98z"), "a?z"); // the one byte Windows-1251 leaves unassigned
}

TEST(TextCodec, LowerCaseFoldsLatinAndCyrillicOnly)
{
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

} // namespace
