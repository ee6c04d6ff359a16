/*
 * Checks the encoding helpers: UTF-8 validity and decoding, UTF-16 stepping, the single-byte
 * encodings, case folding and character categories. Most tests walk a table of inputs with fixed
 * answers, and the rows mark the edges where an answer changes. Two tests sweep whole ranges
 * instead: one holds the legality check against a slow reference, the other encodes each scalar
 * value and reads it back. The tests share constant tables and small helpers but no changing
 * state, so they can run in any order.
 */
#include "text/encodings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The result borrows the string's storage. With a literal, as in U("a"), the string is a temporary
// that lives until the end of the full expression, so use the pointer inside that same call and
// don't keep it.
const unsigned char* U(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The bytes are a std::string so that a row carries its own length, which lets a NUL stand inside
// the text.
struct Utf8Case {
    std::string bytes;
    bool valid;
};

const Utf8Case kUtf8[] = {
    {"", true},
    {"plain ascii", true},
    {std::string("a\0b", 3), true},  // a NUL is a well-formed one-byte sequence
    {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
    {"\xEF\xBF\xBF", true},
    {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
    {"\xC0\x80", false},          // overlong
    {"\xC1\xBF", false},          // overlong
    {"\xE0\x9F\xBF", false},      // overlong three bytes
    {"\xF0\x8F\xBF\xBF", false},  // overlong four bytes
    {"\xED\xA0\x80", false},      // a surrogate
    {"\xED\x9F\xBF", true},       // just below the surrogates
    {"\xF4\x90\x80\x80", false},  // above U+10FFFF
    {"\xF5\x80\x80\x80", false},
    {"\xF8\x88\x80\x80\x80", false},  // five bytes
    {"\xFC\x84\x80\x80\x80\x80", false},
    {"\x80", false},          // lone continuation
    {"a\xE2\x82", false},     // cut off at the end
    {"\xE2\x28\xA1", false},  // bad continuation
};

TEST(EncodingsTest, Utf8Validity) {
    for (const auto& c : kUtf8) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(IsValidUtf8(c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.valid);
    }
    // A null pointer is refused even with length 0, while the table's empty string, which has a
    // real pointer, is valid.
    EXPECT_FALSE(IsValidUtf8(nullptr, 0));
    // The length is judged as well as the bytes: "a" is legal by itself but not as a sequence of 0
    // bytes, and five bytes with correct continuations are still too many.
    EXPECT_FALSE(IsLegalUtf8Sequence(U("a"), 0));
    EXPECT_FALSE(IsLegalUtf8Sequence(U("\xF8\x88\x80\x80\x80"), 5));
}

// Slow, obviously right reference: a sequence of the length its lead byte
// announces is legal when every continuation byte is one and it decodes to a
// scalar value whose shortest form has that length.
bool ReferenceLegal(const unsigned char* p, unsigned n) {
    if (n == 1) {
        return p[0] < 0x80;
    }
    // A length of 0 needs no test of its own: it reaches the last line and fails there, because
    // the shortest form has at least one byte.
    if (n > 4) {
        return false;
    }
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E2 82 AC starts as 0x02, becomes 0x82 and ends as 0x20AC.
    char32_t cp = p[0] & (0x7F >> n);
    for (unsigned i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return false;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // C0 80 decodes to 0, whose shortest form is 1 byte and not 2, so it is refused as overlong.
    // ED A0 80 has the right length but decodes to 0xD800, a surrogate.
    unsigned shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    return shortest == n && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Every lead byte, with every second byte and, for longer sequences, the
// continuation bytes that matter at the edges of the range.
TEST(EncodingsTest, LegalityAgreesWithTheReference) {
    // The second byte takes all 256 values because the overlong, surrogate and upper limits are
    // decided there. Later bytes only have to be continuations, so values on both sides of 0x80
    // and 0xBF are enough.
    const unsigned char tails[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    // Differences are counted and asserted once at the end, since the loops run through millions
    // of sequences.
    unsigned mismatches = 0;
    unsigned char seq[6] = {};
    for (unsigned a = 0; a < 256; ++a) {
        seq[0] = static_cast<unsigned char>(a);
        unsigned n = Utf8SequenceLength(seq[0]);
        // A one-byte answer depends on the lead byte alone, so the inner loops would only repeat
        // it.
        if (n == 1) {
            mismatches += IsLegalUtf8Sequence(seq, 1) != ReferenceLegal(seq, 1);
            continue;
        }
        for (unsigned b = 0; b < 256; ++b) {
            seq[1] = static_cast<unsigned char>(b);
            for (unsigned char c : tails) {
                for (unsigned char d : tails) {
                    seq[2] = c;
                    seq[3] = d;
                    // Both are proper continuation bytes, so a sequence announced as longer than
                    // four bytes is not refused on their account.
                    seq[4] = seq[5] = 0x80;
                    mismatches += IsLegalUtf8Sequence(seq, n) != ReferenceLegal(seq, n);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(EncodingsTest, EveryScalarValueRoundTripsThroughBothForms) {
    unsigned failures = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not scalar values and have no well-formed encoding, so they can't make
        // the round trip.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        char bytes[4];
        unsigned n = EncodeUtf8(cp, bytes);
        char32_t back = 0;
        // The checks stop at the first failure, so the bytes are read back only after their count
        // and validity hold. Each form adds at most one failure per value.
        failures += n != Utf8EncodedLength(cp) || !IsValidUtf8(bytes, n) ||
                    ReadUtf8(bytes, n, &back) != n || back != cp;
        char16_t units[2];
        unsigned k = EncodeUtf16(cp, units);
        failures += k != Utf16EncodedLength(cp) || ReadUtf16(units, k, &back) != k || back != cp;
    }
    EXPECT_EQ(failures, 0u);
}

// avail is separate from the length of bytes so that a row can cut a sequence short: F0 9F 98 80
// gives 4 with all its bytes and -1 with three. Failing rows still expect U+FFFD in unit.
struct DecodeCase {
    std::string bytes;
    unsigned avail;
    unsigned short unit;
    int result;
};

const DecodeCase kDecode[] = {
    {"\xF0\x9F\x98\x80", 4, 0xFFFD, 4},  // outside the BMP: true length, U+FFFD
    {"\xF0\x9F\x98\x80", 3, 0xFFFD, -1}, {"A", 1, 0x0041, 1},
    {"\xC3\xA9", 2, 0x00E9, 2},          {"\xC3\xA9", 1, 0xFFFD, -1},
    {"\xEF\xBF\xBF", 3, 0xFFFF, 3},      {"\x80", 1, 0xFFFD, -1},
    {"\xC0\x80", 2, 0xFFFD, -1},         {"A", 0, 0xFFFD, -1},
};

TEST(EncodingsTest, DecodeOneCharacter) {
    for (const auto& c : kDecode) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " avail " + std::to_string(c.avail));
        // No row expects 0x1234, so a decoder that returned without writing the unit would be
        // noticed.
        unsigned short unit = 0x1234;
        EXPECT_EQ(DecodeUtf8Char(c.bytes.data(), c.avail, &unit), c.result);
        EXPECT_EQ(unit, c.unit);
    }
    unsigned short unit = 0x1234;
    // Null text differs from ill-formed text: both answer -1, but here the unit keeps its old
    // value.
    EXPECT_EQ(DecodeUtf8Char(nullptr, 4, &unit), -1);
    EXPECT_EQ(unit, 0x1234);
    EXPECT_EQ(DecodeUtf8Char("A", 1, nullptr), -1);
}

// n counts characters and the answer counts bytes: two characters of a, e-acute, b take 1 + 2 = 3.
// Asking for 9 stops at the end with 4. The literals are split before "b" because a hex escape
// would otherwise take it as another digit.
TEST(EncodingsTest, ByteCountOfChars) {
    struct {
        const char* text;
        unsigned n;
        unsigned bytes;
    } cases[] = {
        {"a\xC3\xA9"
         "b",
         2, 3},
        {"a\xC3\xA9"
         "b",
         1, 1},
        {"a\xC3\xA9"
         "b",
         9, 4},
        {"a\xC3\xA9"
         "b",
         0, 0},
        {nullptr, 3, 0},
        {"\xE2\x82\xAC"
         "a",
         1, 3},
        {"", 2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ByteCountOfChars(c.text, c.n), c.bytes)
            << (c.text ? c.text : "(null)") << " " << c.n;
    }
}

TEST(EncodingsTest, Cp1252OnlyBytes) {
    // Windows-1252 assigns no character to these five bytes, so they are no sign of that encoding
    // although they lie between 0x80 and 0x9F.
    const std::set<unsigned> undefined = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    // Starts at 1 because a zero byte would end the text before it was examined.
    for (unsigned b = 0x01; b < 0x100; ++b) {
        char text[3] = {'x', static_cast<char>(b), 0};
        bool expected = b >= 0x80 && b <= 0x9F && undefined.count(b) == 0;
        EXPECT_EQ(HasCp1252Bytes(text), expected) << std::hex << b;
    }
    EXPECT_FALSE(HasCp1252Bytes(nullptr));
    EXPECT_FALSE(HasCp1252Bytes(""));
}

// The two encodings part only between 0x80 and 0x9F. Byte 0x80 is the control U+0080 in Latin-1
// but the euro sign in Windows-1252, and a byte Windows-1252 leaves unassigned becomes "?".
struct ByteMappingCase {
    unsigned char byte;
    std::string latin1;
    std::string cp1252;
};

const ByteMappingCase kByteMappings[] = {
    {0x41, "A", "A"},
    {0x80, "\xC2\x80", "\xE2\x82\xAC"},
    {0x81, "\xC2\x81", "?"},
    {0x8A, "\xC2\x8A", "\xC5\xA0"},
    {0x8D, "\xC2\x8D", "?"},
    {0x8F, "\xC2\x8F", "?"},
    {0x90, "\xC2\x90", "?"},
    {0x96, "\xC2\x96", "\xE2\x80\x93"},
    {0x99, "\xC2\x99", "\xE2\x84\xA2"},
    {0x9D, "\xC2\x9D", "?"},
    {0x9F, "\xC2\x9F", "\xC5\xB8"},
    {0xA0, "\xC2\xA0", "\xC2\xA0"},
    {0xBC, "\xC2\xBC", "\xC2\xBC"},
    {0xFF, "\xC3\xBF", "\xC3\xBF"},
};

TEST(EncodingsTest, SingleByteEncodingsToUtf8) {
    for (const auto& c : kByteMappings) {
        char out[4];
        // The converter runs while the arguments are evaluated, before the constructor copies from
        // out, so the buffer is filled by then. The returned count sets the length, and no
        // terminator is needed.
        EXPECT_EQ(std::string(out, Latin1ToUtf8(c.byte, out)), c.latin1) << std::hex << int(c.byte);
        EXPECT_EQ(std::string(out, Cp1252ToUtf8(c.byte, out)), c.cp1252) << std::hex << int(c.byte);
    }
}

// A return of 0 means that no character could be read, at the end as well as at an unpaired
// surrogate. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
TEST(EncodingsTest, Utf16StepsStopAtUnpairedSurrogates) {
    struct {
        std::u16string units;
        unsigned used;
        char32_t cp;
    } cases[] = {
        {{0xD83D, 0xDE00}, 2, 0x1F600},
        {{0xD83D, 0x0041}, 0, 0},
        {{0xD83D}, 0, 0},
        {{0xDE00, 0x0041}, 0, 0},
        {{0xDBFF, 0xDFFF}, 2, 0x10FFFF},
        {{0xFFFF}, 1, 0xFFFF},
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(ReadUtf16(c.units.data(), static_cast<unsigned>(c.units.size()), &cp), c.used);
        if (c.used > 0) {
            EXPECT_EQ(cp, c.cp);
        }
    }
    char out[4];
    // A value above U+10FFFF is written as U+FFFD, which takes three bytes.
    EXPECT_EQ(std::string(out, EncodeUtf8(0x110000, out)), "\xEF\xBF\xBD");
}

// The text is passed without a length, so the terminator ends it and a high surrogate in last
// place is followed by 0.
TEST(EncodingsTest, WellFormedUtf16IsPairsOnly) {
    const struct {
        std::u16string text;
        bool wellFormed;
    } cases[] = {
        {u"", true},
        {u"plain \u00e9\uFFFF", true},
        {{0xD83D, 0xDE00, u'x', 0xDBFF, 0xDFFF}, true},
        {{u'a', 0xD800}, false},            // high surrogate before the terminator
        {{0xD800, u'a'}, false},            // high surrogate before no low one
        {{0xD800, 0xD800, 0xDC00}, false},  // two highs, one pair
        {{0xDC00, 0xD800}, false},          // low before high
        {{u'a', 0xDFFF, u'b'}, false},      // low alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWellFormedUtf16(c.text.c_str()), c.wellFormed)
            << testing::PrintToString(std::vector<unsigned>(c.text.begin(), c.text.end()));
    }
    // Null counts as well-formed here, whereas IsValidUtf8 refuses it.
    EXPECT_TRUE(IsWellFormedUtf16(nullptr));
}

// The answer is the number of units written before the stop, and nothing replaces the bad bytes.
// The byte length rules, so a NUL inside it is converted like other characters. With room for 2,
// "a" leaves one unit, too few for the pair, and the answer is 1.
TEST(EncodingsTest, Utf8ToUtf16StopsAtIllFormedOrShortRoom) {
    struct {
        std::string bytes;
        unsigned room;
        std::u16string units;
    } cases[] = {
        {std::string("a\xF0\x9F\x98\x80\0", 6), 8, {0x61, 0xD83D, 0xDE00, 0}},
        {std::string("ab\xFF"
                     "c\0",
                     5),
         8,
         {0x61, 0x62}},
        {"a\xF0\x9F\x98\x80", 2, {0x61}},  // a pair never goes in half
        {"a\xE2\x82", 8, {0x61}},
        {"abc", 2, {0x61, 0x62}},
    };
    for (const auto& c : cases) {
        // Eight units is the largest room in the table; a row with more room needs a larger array.
        char16_t out[8] = {};
        unsigned n =
            Utf8ToUtf16(c.bytes.data(), static_cast<unsigned>(c.bytes.size()), out, c.room);
        EXPECT_EQ(std::u16string(out, n), c.units) << testing::PrintToString(c.bytes);
    }
}

// The category decides, not whether Unicode knows a lowercase form: U+2160 and U+24B6 are Nl and
// So in the Categories test, so they stay as they are.
TEST(EncodingsTest, FoldCaseLowersOnlyUppercaseLetters) {
    struct {
        unsigned short unit;
        unsigned short folded;
    } cases[] = {
        {0x0041, 0x0061},
        {0x005A, 0x007A},
        {0x00C0, 0x00E0},
        {0x00DE, 0x00FE},
        {0x0410, 0x0430},
        {0x0531, 0x0561},
        {0xFF21, 0xFF41},
        {0x1F08, 0x1F00},
        {0x0130, 0x0069},
        {0x212A, 0x006B},
        {0x2126, 0x03C9},
        {0x0178, 0x00FF},
        {0x1E00, 0x1E01},
        {0x03F4, 0x03B8},
        // unchanged: lowercase, titlecase, letter numbers and symbols, no counterpart in 3.2.0
        {0x00DF, 0x00DF},
        {0x0061, 0x0061},
        {0x01C5, 0x01C5},
        {0x01C6, 0x01C6},
        {0x2160, 0x2160},
        {0x2170, 0x2170},
        {0x24B6, 0x24B6},
        {0x10A0, 0x10A0},
        {0x04C0, 0x04C0},
        {0x2102, 0x2102},
        {0x0030, 0x0030},
        {0xFFFD, 0xFFFD},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldCase(c.unit), c.folded) << std::hex << c.unit;
    }
}

// The rows are tied to the age of the character data. U+200B is a space separator here, while
// current Unicode calls it a format character, so newer data would change answers, trimming
// included.
TEST(EncodingsTest, Categories) {
    struct {
        unsigned short unit;
        CharCategory category;
    } cases[] = {
        {0x0041, kCatLu}, {0x0061, kCatLl}, {0x01C5, kCatLt}, {0x02B0, kCatLm}, {0x4E00, kCatLo},
        {0xAC00, kCatLo}, {0x0300, kCatMn}, {0x0903, kCatMc}, {0x20DD, kCatMe}, {0x0030, kCatNd},
        {0x2160, kCatNl}, {0x00B2, kCatNo}, {0x0020, kCatZs}, {0x200B, kCatZs}, {0x2028, kCatZl},
        {0x2029, kCatZp}, {0x0000, kCatCc}, {0xFEFF, kCatCf}, {0x180E, kCatCf}, {0xD800, kCatCs},
        {0xDFFF, kCatCs}, {0xE000, kCatCo}, {0xFFFF, kCatCn}, {0x0378, kCatCn}, {0x0220, kCatLu},
        {0x005F, kCatPc}, {0x2013, kCatPd}, {0x0028, kCatPs}, {0x0029, kCatPe}, {0x00AB, kCatPi},
        {0x00BB, kCatPf}, {0x0021, kCatPo}, {0x002B, kCatSm}, {0x20AC, kCatSc}, {0x005E, kCatSk},
        {0x24B6, kCatSo}, {0x10A0, kCatLu}, {0x13A0, kCatLo},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetCharCategory(c.unit), c.category) << std::hex << c.unit;
    }
}

TEST(EncodingsTest, TrimSpaceIsExactlyTheControlsAndSeparators) {
    // Kept in ascending order, because the scan below finds units in that order and the vectors
    // are compared element by element. A missing space and an extra one both fail.
    std::vector<unsigned> expected = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680};
    for (unsigned u = 0x2000; u <= 0x200B; ++u) {
        expected.push_back(u);
    }
    for (unsigned u : {0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        expected.push_back(u);
    }
    std::vector<unsigned> found;
    // The counter must be wider than 16 bits: an unsigned short would wrap to 0 after 0xFFFF and
    // the loop would not end.
    for (unsigned u = 0; u < 0x10000; ++u) {
        if (IsTrimSpace(static_cast<unsigned short>(u))) {
            found.push_back(u);
        }
    }
    EXPECT_EQ(found, expected);
}

}  // namespace
