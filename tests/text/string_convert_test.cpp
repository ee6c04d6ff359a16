/*
 * Checks how CZtString turns Latin-1, Windows-1252 and UTF-16 input into UTF-8, and how it hands
 * its text back as UTF-16. Table rows pair an input with the exact bytes expected, and for the
 * assignments also with the storage size afterwards, which pins the growth steps. Each row starts
 * from a fresh string, because a block kept from an earlier row would change the size. The later
 * tests reuse one string to cover null input, repeated growth and the cached wide form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "string_bytes.h"
#include "text/zt_string.h"

using text_test::Bytes;

namespace {

enum class From { kLatin1, kCp1252 };

struct ByteConversionCase {
    From from;
    // The row with an embedded NUL passes an explicit length, since a plain literal would end at
    // the NUL.
    std::string input;
    std::string utf8;
    unsigned size;  // storage afterwards: n + 5, then steps of 10 when short
};

// Six 0xE9 bytes start with 6 + 5 = 11 bytes of storage but need 12 plus a terminator, so one step
// gives 21. Four of them need 8 + 1 = 9, exactly the starting size, and do not grow. Bytes that
// Windows-1252 leaves unassigned, such as 0x81, become '?', while Latin-1 maps 0x81 to U+0081.
const ByteConversionCase kByteConversions[] = {
    {From::kLatin1, "", "", 5},
    {From::kLatin1, "\x81", "\xC2\x81", 6},
    {From::kLatin1, "A\xFF", "A\xC3\xBF", 7},
    {From::kLatin1, "\xE9\xE9\xE9\xE9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 9},
    {From::kLatin1, "\xE9\xE9\xE9\xE9\xE9\xE9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
     21},                                                 // grew once, by 10
    {From::kLatin1, std::string("ab\0cd", 5), "ab", 10},  // a NUL ends the text
    {From::kCp1252, "\x80\x81\x9F\xBC", "\xE2\x82\xAC?\xC5\xB8\xC2\xBC", 19},
    {From::kCp1252, "\x8D\x8F\x90\x9D", "????", 9},
    {From::kCp1252, "\x80\x80", "\xE2\x82\xAC\xE2\x82\xAC", 17},
    {From::kCp1252, "\x96x", "\xE2\x80\x93x", 7},
};

TEST(StringConvertTest, ByteEncodingsIntoUtf8WithTheirGrowthSteps) {
    for (const auto& c : kByteConversions) {
        SCOPED_TRACE(c.utf8);
        CZtString s;
        if (c.from == From::kLatin1) {
            s.AssignLatin1(c.input.data(), static_cast<unsigned>(c.input.size()));
        } else {
            s.AssignCp1252(c.input.data(), static_cast<unsigned>(c.input.size()));
        }
        EXPECT_EQ(Bytes(s), c.utf8);
        EXPECT_EQ(s.GetSize(), c.size);
    }
}

struct WideCase {
    std::u16string input;
    std::string utf8;
    unsigned size;  // 2n + 2, then steps of 10 when short
};

// An unpaired surrogate ends the conversion and the text before it stays. Two euro signs start
// with 2 * 2 + 2 = 6 bytes, need 6 + 1 and end at 16; 0xFFFF needs 3 + 1 and fits its starting 4.
const WideCase kWideConversions[] = {
    {u"", "", 2},
    {u"ab", "ab", 6},
    {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", 6},
    {{0xD83D, 0x0041}, "", 6},           // high surrogate not followed by a low one
    {{0x0041, 0xD83D}, "A", 6},          // high surrogate at the end
    {{0x0041, 0xDE00, 0x0042}, "A", 8},  // lone low surrogate
    {{0x00E9, 0x00E9, 0x00E9}, "\xC3\xA9\xC3\xA9\xC3\xA9", 8},
    {{0x20AC, 0x20AC}, "\xE2\x82\xAC\xE2\x82\xAC", 16},
    {{0xFFFF}, "\xEF\xBF\xBF", 4},
    {{0x0061, 0x0000, 0x0062}, "a", 8},  // a NUL ends the text
};

TEST(StringConvertTest, Utf16IntoUtf8) {
    for (const auto& c : kWideConversions) {
        SCOPED_TRACE(c.utf8);
        CZtString s;
        s.AssignWide(c.input.data(), static_cast<unsigned>(c.input.size()));
        EXPECT_EQ(Bytes(s), c.utf8);
        EXPECT_EQ(s.GetSize(), c.size);
    }
}

// The count of 3 beside each null pointer must not cause a read. The string is refilled before
// each call, so an empty result proves that the old text was dropped.
TEST(StringConvertTest, NullInputsEmptyTheString) {
    CZtString s("text");
    s.AssignLatin1(nullptr, 3);
    EXPECT_STREQ(s.GetText(), "");
    s.Assign("text");
    s.AssignCp1252(nullptr, 3);
    EXPECT_STREQ(s.GetText(), "");
    s.Assign("text");
    s.AssignWide(nullptr, 3);
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_EQ(s.GetLength(), 0u);
}

// A long input crosses many growth steps; the output must stay intact.
TEST(StringConvertTest, LongInputsCrossManyGrowthSteps) {
    std::u16string wide;
    std::string utf8;
    for (int i = 0; i < 500; ++i) {
        // Each round adds five units that encode to 1 + 2 + 3 + 4 = 10 bytes, so every UTF-8
        // sequence length occurs.
        wide += u"a\u00E9\u20AC";
        wide += char16_t(0xD83D);
        wide += char16_t(0xDE00);
        utf8 += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    }
    CZtString s;
    s.AssignWide(wide.data(), static_cast<unsigned>(wide.size()));
    EXPECT_EQ(Bytes(s), utf8);

    // 3000 bytes become 9000, far past n + 5 = 3005.
    std::string cp1252(3000, '\x80');
    s.AssignCp1252(cp1252.data(), 3000);
    std::string euros;
    for (int i = 0; i < 3000; ++i) {
        euros += "\xE2\x82\xAC";
    }
    EXPECT_EQ(Bytes(s), euros);
}

struct GetWideCase {
    std::string stored;           // raw bytes, stored unchecked
    std::vector<char16_t> units;  // terminator included
};

const GetWideCase kGetWide[] = {
    {"", {0}},
    {"a\xF0\x9F\x98\x80", {0x0061, 0xD83D, 0xDE00, 0}},
    {"ab\xFF"
     "c",
     {0x0061, 0x0062, 0}},   // stops before an ill-formed byte
    {"a\xC3", {0x0061, 0}},  // and before a cut-off sequence
    {"\xC3\xA9\xE2\x82\xAC", {0x00E9, 0x20AC, 0}},
};

TEST(StringConvertTest, WideFormOfTheText) {
    for (const auto& c : kGetWide) {
        SCOPED_TRACE(c.stored);
        CZtString s;
        // Stored without decoding, so the ill-formed rows reach GetWide as written.
        s.AssignBytes(c.stored.data(), static_cast<unsigned>(c.stored.size()));
        const char16_t* wide = s.GetWide();
        EXPECT_EQ(std::vector<char16_t>(wide, wide + c.units.size()), c.units);
    }
    CZtString bare;
    EXPECT_EQ(bare.GetWide()[0], 0);
}

TEST(StringConvertTest, WideFormIsCachedUntilTheTextChanges) {
    CZtString s("abc");
    const char16_t* first = s.GetWide();
    // An equal pointer shows that the second call reused the buffer.
    EXPECT_EQ(s.GetWide(), first);

    // Each change must be seen by the next GetWide.
    s.Replace(1, 1, "XY", 2);
    EXPECT_EQ(std::u16string(s.GetWide()), u"aXYc");
    s.AppendChar('d');
    EXPECT_EQ(std::u16string(s.GetWide()), u"aXYcd");
    s.TruncateAt(2);
    EXPECT_EQ(std::u16string(s.GetWide()), u"aX");
    s.Assign("\xC3\xA9");
    EXPECT_EQ(std::u16string(s.GetWide()), u"\u00E9");
    s.AssignBytes("q", 1);
    EXPECT_EQ(std::u16string(s.GetWide()), u"q");
    s.Clear();
    EXPECT_EQ(std::u16string(s.GetWide()), u"");

    CZtString copy("abc");
    // Fills the cache before the copy is made, so a shared or stale buffer would show up below.
    copy.GetWide();
    CZtString duplicate(copy);  // the cache is never copied, only the text
    duplicate.AppendChar('!');
    EXPECT_EQ(std::u16string(copy.GetWide()), u"abc");
    EXPECT_EQ(std::u16string(duplicate.GetWide()), u"abc!");
}

}  // namespace
