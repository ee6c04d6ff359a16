/*
 * Checks the two-stage Unicode lookup tables for general category and case counterpart. A stage
 * table indexed by the high byte of a UTF-16 unit gives a block number counted from 1, and the low
 * byte picks the entry in that block. The shape tests check total size and that every block is
 * used and distinct; the pairing test then walks all 65536 units. The last test runs the generator
 * script and compares its output with the committed source.
 */
#include "text/unicode_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "text/encodings.h"

namespace {

TEST(UnicodeTablesTest, CategoryTableShape) {
    EXPECT_EQ(sizeof(g_CategoryStage) + sizeof(g_CategoryBlocks), 14080u);
    std::set<unsigned> used;
    for (unsigned high = 0; high < 256; ++high) {
        // Numbers start at 1 and every high byte needs a block here, so 0 is an error, unlike in
        // the case table.
        unsigned number = g_CategoryStage[high];
        ASSERT_GE(number, 1u) << high;
        ASSERT_LE(number, kCategoryBlockCount) << high;
        used.insert(number);
    }
    EXPECT_EQ(used.size(), kCategoryBlockCount);  // no block is left unreferenced
    for (unsigned i = 0; i < kCategoryBlockCount; ++i) {
        for (unsigned j = 0; j < i; ++j) {
            EXPECT_NE(std::memcmp(g_CategoryBlocks[i], g_CategoryBlocks[j], 256), 0)
                << "blocks " << i + 1 << " and " << j + 1 << " should have been shared";
        }
        for (unsigned low = 0; low < 256; ++low) {
            unsigned code = g_CategoryBlocks[i][low];
            EXPECT_TRUE(code <= 30 && code != 14) << i << " " << low;
        }
    }
}

TEST(UnicodeTablesTest, CaseTableShape) {
    EXPECT_EQ(sizeof(g_CaseStage) + sizeof(g_CaseBlocks), 6144u);
    std::vector<unsigned> highs;
    std::set<unsigned> used;
    for (unsigned high = 0; high < 256; ++high) {
        // Zero means that no unit with this high byte has a counterpart, so no block is stored for
        // it.
        if (g_CaseStage[high] != 0) {
            highs.push_back(high);
            used.insert(g_CaseStage[high]);
        }
    }
    EXPECT_EQ(highs, (std::vector<unsigned>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x1E, 0x1F, 0x21,
                                            0x24, 0xFF}));
    EXPECT_EQ(used.size(), kCaseBlockCount);
    for (unsigned i = 0; i < kCaseBlockCount; ++i) {
        for (unsigned j = 0; j < i; ++j) {
            EXPECT_NE(std::memcmp(g_CaseBlocks[i], g_CaseBlocks[j], sizeof(g_CaseBlocks[i])), 0);
        }
    }
}

// Returns the other-case unit, or 0 when there is none. For 0x0061 the high byte 0x00 selects the
// block and entry 0x61 holds 0x0041. The argument must not exceed 0xFFFF, or the stage index
// leaves its 256 entries.
unsigned short Counterpart(unsigned unit) {
    unsigned block = g_CaseStage[unit >> 8];
    return block == 0 ? 0 : g_CaseBlocks[block - 1][unit & 0xFF];
}

// Uppercase letters map to lowercase letters and lowercase letters back to
// an uppercase or titlecase letter; the letter-like numbers and symbols pair
// up both ways.
TEST(UnicodeTablesTest, CounterpartsPairUp) {
    for (unsigned u = 0; u < 0x10000; ++u) {
        unsigned short other = Counterpart(u);
        if (other == 0) {
            continue;
        }
        CharCategory from = GetCharCategory(static_cast<unsigned short>(u));
        CharCategory to = GetCharCategory(other);
        // Letters are not required to map back: the Kelvin sign goes to 'k', whose own counterpart
        // is the ordinary 'K'.
        if (from == kCatLu) {
            EXPECT_EQ(to, kCatLl) << std::hex << u;
        } else if (from == kCatLl) {
            EXPECT_TRUE(to == kCatLu || to == kCatLt) << std::hex << u;
        } else {
            // A titlecase letter with an entry of its own would land here and fail, so 0x1F80 to
            // 0x1F88 is a one-way mapping.
            EXPECT_TRUE((u >= 0x2160 && u <= 0x217F) || (u >= 0x24B6 && u <= 0x24E9))
                << std::hex << u;
            EXPECT_EQ(Counterpart(other), u) << std::hex << u;
        }
    }
    EXPECT_EQ(Counterpart(0x2160), 0x2170);
    EXPECT_EQ(Counterpart(0x217F), 0x216F);
    EXPECT_EQ(Counterpart(0x24B6), 0x24D0);
    EXPECT_EQ(Counterpart(0x24E9), 0x24CF);
    EXPECT_EQ(Counterpart(0x0061), 0x0041);
    EXPECT_EQ(Counterpart(0x1F80), 0x1F88);  // simple uppercase: the titlecase form
    EXPECT_EQ(Counterpart(0x00DF), 0);
    EXPECT_EQ(Counterpart(0x1F08), 0x1F00);
    EXPECT_EQ(Counterpart(0x212A), 0x006B);  // Kelvin sign
    for (unsigned u = 0x10A0; u <= 0x10C5; ++u) {
        EXPECT_EQ(Counterpart(u), 0) << std::hex << u;  // Georgian capitals: no lowercase in 3.2.0
    }
    // Every Roman numeral and circled letter carries a partner, not only the ends.
    for (unsigned u = 0x2160; u <= 0x216F; ++u) {
        // Only the capital half is walked, here and in the next loop; the round-trip check above
        // covers the way back.
        EXPECT_EQ(Counterpart(u), u + 0x10) << std::hex << u;
    }
    for (unsigned u = 0x24B6; u <= 0x24CF; ++u) {
        EXPECT_EQ(Counterpart(u), u + 0x1A) << std::hex << u;
    }
}

// The committed source is what the committed script produces.
TEST(UnicodeTablesTest, CommittedSourceMatchesTheGenerator) {
    // A nonzero status means that Python or its 3.2.0 database is absent, and the test is skipped
    // because nothing can be compared.
    if (std::system("python3 -c 'import unicodedata; unicodedata.ucd_3_2_0' >/dev/null 2>&1") !=
        0) {
        GTEST_SKIP() << "python3 with unicodedata.ucd_3_2_0 is not available";
    }
    tabulon_test::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string source = TABULON_SOURCE_DIR;
    const std::string out = dir / "unicode_tables.cpp";
    // Output goes to the temporary directory, so the source tree stays untouched; the quotes keep
    // paths with spaces in one piece.
    const std::string command =
        "python3 '" + source + "/scripts/gen_unicode_tables.py' --stdout > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string generated = tabulon_test::ReadFile(out);
    const std::string committed = tabulon_test::ReadFile(source + "/src/text/unicode_tables.cpp");
    // Without this, two empty texts would compare as equal.
    ASSERT_FALSE(generated.empty());
    // Comparing inside EXPECT_TRUE prints just the hint on failure, where EXPECT_EQ would print
    // the file contents.
    EXPECT_TRUE(generated == committed)
        << "run scripts/gen_unicode_tables.py and commit the result";
}

}  // namespace
