/*
 * Checks how strings are ordered and matched: CompareText with its byte limit and sizes, the
 * members Compare and CompareNoCase, and EndsWith. A table fixes the sign for chosen pairs, and
 * part of it is run through the members too. Comparison without case is then held against a plain
 * character walk over pairs of texts, limits and sizes. In CompareText a limit of -1 means none,
 * and a size of 0 means that the text runs to its terminator.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/encodings.h"
#include "text/zt_string.h"

namespace {

// The table fixes only the direction of a result, so a difference such as -16 is reduced to -1
// before it is compared.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// maxBytes counts bytes: "abX" and "abY" are equal within 2 and differ within 3. A null text sorts
// before "a" and equals another null.
struct CompareCase {
    const char* a;
    const char* b;
    int maxBytes;
    bool ignoreCase;
    int sign;
};

// With case, the order is that of unsigned bytes: 0xC3 is 195 and sorts after "z" at 122, but as a
// signed char it would be -61 and sort before it.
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
        // The members take no limit, and length() must not be given a null pointer, so such rows
        // go through CompareText alone.
        if (c.a && c.b && c.maxBytes == -1) {
            CZtString a;
            // AssignBytes stores ill-formed bytes as they are. Taken as text, 0xFF and 0xFE would
            // become two different Latin-1 letters, and the rows that call them alike would fail.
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
    // Without case the value itself is fixed, not just its sign: it is the difference of the
    // folded units, here -2.
    EXPECT_EQ(CZtString::CompareText("a", "c", -1, true, 0, 0), 'a' - 'c');
    EXPECT_EQ(CZtString::CompareText("\xE2\x85\xA0", "\xE2\x85\xB0", -1, true, 0, 0),
              0x2160 - 0x2170);
}

// The case-insensitive walk as written out: decode, fold, compare, one
// character at a time. The comparison takes shortcuts for ASCII; it must
// answer exactly this.
int ReferenceFolded(const char* a, const char* b, int maxBytes, unsigned sizeA, unsigned sizeB) {
    // The added 1 counts the terminator, so "ab" has size 3 and its NUL is compared like a
    // character. That is how a shorter text comes out smaller.
    sizeA = sizeA ? sizeA : static_cast<unsigned>(std::char_traits<char>::length(a) + 1);
    sizeB = sizeB ? sizeB : static_cast<unsigned>(std::char_traits<char>::length(b) + 1);
    unsigned consumed = 0;
    for (;;) {
        // Zero stands for a text whose size is used up, the same value its terminator would give.
        unsigned short unitA = 0;
        unsigned short unitB = 0;
        unsigned lenA = 0;
        unsigned lenB = 0;
        if (sizeA) {
            const int n = DecodeUtf8Char(a, sizeA, &unitA);
            // A failed decode returns -1 but must still move on by one byte, with U+FFFD as the
            // unit. So FF "a" and FE "b" agree on the first byte and then differ by 'a' - 'b'.
            lenA = n > 0 ? static_cast<unsigned>(n) : 1;
        }
        if (sizeB) {
            const int n = DecodeUtf8Char(b, sizeB, &unitB);
            lenB = n > 0 ? static_cast<unsigned>(n) : 1;
        }
        const int foldedA = FoldCase(unitA);
        const int foldedB = FoldCase(unitB);
        if (foldedA != foldedB) {
            return foldedA - foldedB;
        }
        // The units are equal here, so when a has ended, b has too. Testing lenA first keeps *a
        // from being read past the given size.
        if (lenA == 0 || *a == 0) {
            return 0;
        }
        a += lenA;
        sizeA -= lenA;
        b += lenB;
        sizeB -= lenB;
        // Only the bytes of a count towards the limit, and only after a whole character. With the
        // Kelvin sign in a and "K" in b, a limit of 1 still compares the full three-byte
        // character, then stops at 3.
        consumed += lenA;
        if (maxBytes != -1 && consumed >= static_cast<unsigned>(maxBytes)) {
            return 0;
        }
    }
}

TEST(StringCompareTest, CaseInsensitiveMatchesTheCharacterWalk) {
    // ASCII beside characters that fold onto ASCII (U+0130, the Kelvin sign),
    // ill-formed and cut-off sequences, and every ASCII byte in either case.
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) {
        ascii += static_cast<char>(c);
        EXPECT_EQ(FoldCase(static_cast<unsigned short>(c)), c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    std::string lowered = ascii;
    // Lowered by plain arithmetic and not by FoldCase, so that ascii and lowered form a pair that
    // has to match through its whole length.
    for (char& c : lowered) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    const std::string texts[] = {
        "",
        "td",
        "TD",
        "tr",
        "Tr",
        "table",
        "TABLE",
        "t",
        "tbody",
        "\xC4\xB0"
        "d",
        "id",
        "\xE2\x84\xAA"
        "ey",
        "Key",
        "a\xFF",
        "a\xFE",
        "a\xC3",
        "a\xC3\xA4z",
        "A\xC3\x84Z",
        "@[`{",
        ascii,
        lowered,
    };
    // Each pair is met in both orders, and each text also meets itself.
    for (const std::string& x : texts) {
        for (const std::string& y : texts) {
            SCOPED_TRACE(testing::PrintToString(x) + " / " + testing::PrintToString(y));
            // Limits of 1 and 2 fall inside the longer characters: U+0130 takes two bytes and the
            // Kelvin sign three.
            for (int maxBytes : {-1, 1, 2, 3}) {
                EXPECT_EQ(CZtString::CompareText(x.c_str(), y.c_str(), maxBytes, true, 0, 0),
                          ReferenceFolded(x.c_str(), y.c_str(), maxBytes, 0, 0));
            }
            // Sizes that end a text before its terminator: it then reads as ended.
            for (unsigned size = 1; size <= x.size(); ++size) {
                EXPECT_EQ(CZtString::CompareText(x.c_str(), y.c_str(), -1, true, size, 0),
                          ReferenceFolded(x.c_str(), y.c_str(), -1, size, 0));
                EXPECT_EQ(CZtString::CompareText(y.c_str(), x.c_str(), -1, true, 0, size),
                          ReferenceFolded(y.c_str(), x.c_str(), -1, 0, size));
            }
        }
    }
}

TEST(StringCompareTest, CompareNoCaseOverStorageLargerThanTheText) {
    CZtString big;
    big.Reset(64);  // the sizes passed are the blocks, the texts end at their NULs
    big.Append("HTML");
    CZtString small("html");
    CZtString bare;
    EXPECT_EQ(big.CompareNoCase(small), 0);
    EXPECT_EQ(small.CompareNoCase(big), 0);
    // A string that was never given text compares as empty, so it sorts before "html" and equals
    // "".
    EXPECT_GT(small.CompareNoCase(bare), 0);
    EXPECT_EQ(bare.CompareNoCase(CZtString("")), 0);
}

// The byte E9 alone is not UTF-8, so it is read as ISO-8859-1 and becomes C3 A9 before the
// comparison. Unlike the comparison without case, the results here are plain -1, 0 and 1.
TEST(StringCompareTest, CompareAcceptsTheTextAsAssignWould) {
    CZtString e("\xC3\xA9");
    EXPECT_EQ(e.Compare("\xE9"), 0);  // ISO-8859-1 e-acute
    EXPECT_EQ(e.Compare(nullptr), 1);
    EXPECT_EQ(CZtString().Compare(""), 0);
    EXPECT_EQ(CZtString("a").Compare("b"), -1);
    EXPECT_EQ(CZtString("b").Compare("a"), 1);
}

// A suffix has to start at a character boundary: A9 is the last byte of e-acute, yet it does not
// match. An empty suffix matches, even on an empty text.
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
        // The bytes are stored raw so that the lone A9 stays one byte. Converted as text it would
        // become a two-byte character, and the row would no longer test the boundary.
        suffix.AssignBytes(c.suffix,
                           static_cast<unsigned>(std::char_traits<char>::length(c.suffix)));
        EXPECT_EQ(text.EndsWith(suffix), c.expected);
    }
}

}  // namespace
