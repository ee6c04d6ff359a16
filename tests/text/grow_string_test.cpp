#include "text/zt_grow_string.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "containers/heap.h"
#include "text/string_bytes.h"

namespace {

using text_test::Bytes;

TEST(GrowStringTest, IncrementIsAddedToTheRequestNotTheSize) {
    CZtGrowString s(512);
    EXPECT_EQ(s.GetSize(), 0u);  // nothing allocated until text arrives
    EXPECT_EQ(s.GetData(), nullptr);

    s.Append("0123456789");
    EXPECT_EQ(s.GetSize(), 523u);  // 10 + 1 + 512
    const char* block = s.GetData();

    s.Append(std::string(500, 'a').c_str());  // 511 bytes fit in 523
    EXPECT_EQ(s.GetSize(), 523u);
    EXPECT_EQ(s.GetData(), block);

    s.Append(std::string(30, 'b').c_str());
    EXPECT_EQ(s.GetSize(), 1053u);  // 540 + 1 + 512
    EXPECT_EQ(Bytes(s), "0123456789" + std::string(500, 'a') + std::string(30, 'b'));

    // A single large request still gets its full size plus the increment.
    s.Reserve(5000, true);
    EXPECT_EQ(s.GetSize(), 5512u);
    EXPECT_EQ(s.GetLength(), 540u);
}

// Every room-making operation of the string reaches the override.
TEST(GrowStringTest, AssignmentsAndConversionsGrowByTheIncrement) {
    struct Case {
        const char* name;
        void (*fill)(CZtString&);
        unsigned size;
        std::string bytes;
    };
    const Case cases[] = {
        {"Assign UTF-8", [](CZtString& s) { s.Assign("abc"); }, 3 + 1 + 100, "abc"},
        {"AssignBytes", [](CZtString& s) { s.AssignBytes("ab\0c", 4); }, 4 + 1 + 100,
         std::string("ab\0c", 4)},
        // Latin-1 reserves n + 5 up front; the step of 10 is never needed here.
        {"AssignLatin1", [](CZtString& s) { s.AssignLatin1("\xE9\xE9", 2); }, 2 + 5 + 100,
         "\xC3\xA9\xC3\xA9"},
        {"AssignWide",
         [](CZtString& s) {
             const char16_t units[] = {u'x', 0x20AC};
             s.AssignWide(units, 2);
         },
         2 * 2 + 2 + 100, "x\xE2\x82\xAC"},
        {"Reset", [](CZtString& s) { s.Reset(8); }, 8 + 100, ""},
        {"AppendChar", [](CZtString& s) { s.AppendChar('z'); }, 2 + 100, "z"},
    };
    for (const Case& c : cases) {
        CZtGrowString s(100);
        c.fill(s);
        EXPECT_EQ(s.GetSize(), c.size) << c.name;
        EXPECT_EQ(Bytes(s), c.bytes) << c.name;
    }
}

TEST(GrowStringTest, ConversionStepsOfTenGetTheIncrementToo) {
    // Latin-1 output needs two bytes per input byte above 0x7F, so a long run of
    // them outgrows n + 5 and takes the step of 10 (plus the increment) once.
    const std::string latin(20, '\xE9');
    CZtGrowString grow(64);
    grow.AssignLatin1(latin.data(), 20);
    EXPECT_EQ(grow.GetLength(), 40u);
    EXPECT_EQ(grow.GetSize(), 20u + 5 + 64);  // 89 bytes hold 40 + 1: no step needed

    CZtGrowString tight(4);
    tight.AssignLatin1(latin.data(), 20);
    EXPECT_EQ(tight.GetLength(), 40u);
    // 29 bytes to start, then steps of 29 + 10 + 4 = 43 > 41: exactly one step.
    EXPECT_EQ(tight.GetSize(), 43u);
}

TEST(GrowStringTest, TakeHandsTheStorageToAPlainString) {
    CZtGrowString builder(512);
    builder.Append("C:\\dir");
    builder.AppendChar('\\');
    EXPECT_EQ(builder.GetSize(), 6u + 1 + 512);
    builder = "replaced";  // text assignment works on the grow string and fits
    builder.Append("\\file.txt");
    const char* block = builder.GetData();

    CZtString result;
    result.Take(builder);
    EXPECT_EQ(result.GetText(), block);
    EXPECT_EQ(Bytes(result), "replaced\\file.txt");
    EXPECT_EQ(result.GetSize(), 519u);
    EXPECT_EQ(builder.GetSize(), 0u);
    EXPECT_EQ(builder.GetLength(), 0u);

    // After Take the builder is empty and grows with its increment again.
    builder.Append("x");
    EXPECT_EQ(builder.GetSize(), 514u);
}

TEST(GrowStringTest, ZeroIncrementBehavesLikeAPlainString) {
    CZtGrowString s(0);
    s.Append("abc");
    EXPECT_EQ(s.GetSize(), 4u);
    s.Append("d");
    EXPECT_EQ(s.GetSize(), 5u);
}

TEST(GrowStringTest, ExhaustionThrowsAndKeepsTheText) {
    CZtGrowString s(512);
    s.Append("keep");
    std::unique_ptr<CZtBuffer> owned = std::make_unique<CZtGrowString>(16);
    {
        tabulon::heap::FailingAllocations fail;
        EXPECT_THROW(s.Append(std::string(600, 'x').c_str()), std::bad_alloc);
        EXPECT_THROW(owned->Reserve(1, false), std::bad_alloc);  // reached through the base
    }
    EXPECT_EQ(Bytes(s), "keep");
    EXPECT_EQ(s.GetSize(), 517u);
    // A request whose increment would wrap 32 bits is exhaustion, not a small block.
    EXPECT_THROW(s.Reserve(0xFFFFFF00u, true), std::bad_alloc);
    EXPECT_EQ(s.GetSize(), 517u);
    EXPECT_TRUE(owned->Reserve(1, false));
    EXPECT_EQ(owned->GetSize(), 17u);
}

}  // namespace
