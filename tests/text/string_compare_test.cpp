#include <gtest/gtest.h>

#include <string>

#include "text/zt_string.h"

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

struct CompareCase {
    const char* a;
    const char* b;
    int maxBytes;
    bool ignoreCase;
    int sign;
};

const CompareCase kCompare[] = {
    {nullptr, nullptr, -1, false, 0},
    {nullptr, "a", -1, false, -1},
    {"a", nullptr, -1, false, 1},
    {nullptr, nullptr, -1, true, 0},
    {"abc", "abc", -1, false, 0},
    {"abc", "abd", -1, false, -1},
    {"ab", "abc", -1, false, -1},
    {"\xC3\xA9", "z", -1, false, 1},  // bytes compare unsigned
    {"abX", "abY", 2, false, 0},
    {"abX", "abY", 3, false, -1},
    {"abc", "ABC", -1, false, 1},
    // Case-insensitive: uppercase letters fold to their simple lowercase.
    {"\xC3\x84"
     "BC",
     "\xC3\xA4"
     "bc",
     -1, true, 0},
    {"\xC4\xB0", "i", -1, true, 0},                  // U+0130 and i
    {"\xE2\x84\xAA", "k", -1, true, 0},              // Kelvin sign, three bytes against one
    {"\xD0\x90", "\xD0\xB0", -1, true, 0},           // Cyrillic A
    {"\xC7\x85", "\xC7\x86", -1, true, -1},          // titlecase is not folded
    {"\xE2\x85\xA0", "\xE2\x85\xB0", -1, true, -1},  // nor are Roman numerals
    {"\xC3\x9F", "ss", -1, true, 1},                 // no multi-character folding
    {"\xFF", "\xFE", -1, true, 0},                   // ill-formed bytes are alike (U+FFFD)
    {"\xFF"
     "a",
     "\xFE"
     "b",
     -1, true, -1},                                         // and each is one byte
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1, true, 0},  // beyond the BMP too
    {"a", "ab", -1, true, -1},
    {"b", "A", -1, true, 1},
    {"abcX", "ABCY", 3, true, 0},
    {"abcX", "ABCY", 4, true, -1},
};

TEST(StringCompareTest, CompareTextTable) {
    for (const auto& c : kCompare) {
        SCOPED_TRACE(testing::Message() << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)")
                                        << " max " << c.maxBytes << " nocase " << c.ignoreCase);
        EXPECT_EQ(Sign(CZtString::CompareText(c.a, c.b, c.maxBytes, c.ignoreCase, 0, 0)), c.sign);
        if (c.a && c.b && c.maxBytes == -1) {
            CZtString a;
            a.AssignBytes(c.a, static_cast<unsigned>(std::char_traits<char>::length(c.a)));
            CZtString b;
            b.AssignBytes(c.b, static_cast<unsigned>(std::char_traits<char>::length(c.b)));
            if (c.ignoreCase) {
                EXPECT_EQ(Sign(a.CompareNoCase(b)), c.sign);
            } else {
                EXPECT_EQ(a.Compare(c.b) == 0, c.sign == 0);
            }
        }
    }
}

TEST(StringCompareTest, CaseInsensitiveGivesTheUnitDifference) {
    EXPECT_EQ(CZtString::CompareText("a", "c", -1, true, 0, 0), 'a' - 'c');
    EXPECT_EQ(CZtString::CompareText("\xE2\x85\xA0", "\xE2\x85\xB0", -1, true, 0, 0),
              0x2160 - 0x2170);
}

TEST(StringCompareTest, CompareNoCaseOverStorageLargerThanTheText) {
    CZtString big;
    big.Reset(64);  // the sizes passed are the blocks, the texts end at their NULs
    big.Append("HTML");
    CZtString small("html");
    CZtString bare;
    EXPECT_EQ(big.CompareNoCase(small), 0);
    EXPECT_EQ(small.CompareNoCase(big), 0);
    EXPECT_GT(small.CompareNoCase(bare), 0);
    EXPECT_EQ(bare.CompareNoCase(CZtString("")), 0);
}

TEST(StringCompareTest, CompareAcceptsTheTextAsAssignWould) {
    CZtString e("\xC3\xA9");
    EXPECT_EQ(e.Compare("\xE9"), 0);  // ISO-8859-1 e-acute
    EXPECT_EQ(e.Compare(nullptr), 1);
    EXPECT_EQ(CZtString().Compare(""), 0);
    EXPECT_EQ(CZtString("a").Compare("b"), -1);
    EXPECT_EQ(CZtString("b").Compare("a"), 1);
}

struct EndsWithCase {
    const char* text;
    const char* suffix;
    bool expected;
};

const EndsWithCase kEndsWith[] = {
    {"ab\xC3\xA9", "\xA9", false},  // would begin inside a character
    {"ab\xC3\xA9", "\xC3\xA9", true},
    {"ab\xC3\xA9", "", true},
    {"", "", true},
    {"abc", "bc", true},
    {"abc", "bd", false},
    {"ab", "abc", false},
    {"index.html", ".html", true},
};

TEST(StringCompareTest, EndsWith) {
    for (const auto& c : kEndsWith) {
        SCOPED_TRACE(c.text);
        CZtString text;
        text.AssignBytes(c.text, static_cast<unsigned>(std::char_traits<char>::length(c.text)));
        CZtString suffix;
        suffix.AssignBytes(c.suffix,
                           static_cast<unsigned>(std::char_traits<char>::length(c.suffix)));
        EXPECT_EQ(text.EndsWith(suffix), c.expected);
    }
}

}  // namespace
