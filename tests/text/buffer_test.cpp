/*
 * Pins down the storage rules of CZtBuffer: when its size changes, what content survives, and what
 * a zero size or a failed allocation does. Each test builds its own object and checks size,
 * pointer and bytes after each step, so the order of calls inside a test matters. The last one
 * drives a CZtString through a base pointer to check that the overridden versions run.
 */
#include "text/zt_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>

#include "containers/heap.h"
#include "text/zt_string.h"

namespace {

TEST(BufferTest, GrowsToExactlyWhatIsAskedAndKeepsContent) {
    CZtBuffer buffer;
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);

    EXPECT_TRUE(buffer.Reserve(10, true));
    ASSERT_EQ(buffer.GetSize(), 10u);
    std::memcpy(buffer.GetData(), "0123456789", 10);

    EXPECT_TRUE(buffer.Reserve(5, false));  // already large enough: nothing happens
    EXPECT_EQ(buffer.GetSize(), 10u);
    EXPECT_TRUE(buffer.Reserve(17, false));  // no rounding, and content survives either way
    EXPECT_EQ(buffer.GetSize(), 17u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), "0123456789", 10), 0);

    // Unlike Reserve, Resize also shrinks: 17 bytes become 4 and the first 4 survive. For a plain
    // buffer GetLength equals the size.
    EXPECT_TRUE(buffer.Resize(4));
    EXPECT_EQ(buffer.GetSize(), 4u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), "0123", 4), 0);
    EXPECT_EQ(buffer.GetLength(), 4u);
}

TEST(BufferTest, ZeroSizeFreesAndAnswersFalse) {
    CZtBuffer buffer;
    EXPECT_FALSE(buffer.SetSize(0));  // no storage before or after
    EXPECT_TRUE(buffer.SetSize(8));
    // Asking for the current size still answers true, so the result tells whether storage exists,
    // not whether it changed.
    EXPECT_TRUE(buffer.SetSize(8));
    EXPECT_FALSE(buffer.Resize(0));
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_FALSE(buffer.Resize(0));
}

TEST(BufferTest, ClearZeroFillsAndFreeReleases) {
    CZtBuffer buffer;
    buffer.Resize(6);
    std::memcpy(buffer.GetData(), "abcdef", 6);
    // Clear keeps all 6 bytes of storage and only zeroes them; Free below gives the storage up.
    buffer.Clear();
    EXPECT_EQ(buffer.GetSize(), 6u);
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(buffer.GetData()[i], 0) << i;
    }
    buffer.Free();
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
}

TEST(BufferTest, FailedGrowthThrowsAndLeavesTheBlock) {
    CZtBuffer buffer;
    buffer.Resize(3);
    std::memcpy(buffer.GetData(), "xyz", 3);
    // Compared after the failures to show that the block was neither moved nor replaced.
    char* before = buffer.GetData();
    {
        // The inner scope destroys `fail` before the state checks below.
        tabulon::heap::FailingAllocations fail;
        EXPECT_THROW(buffer.Reserve(100, true), std::bad_alloc);
        EXPECT_THROW(buffer.SetSize(50), std::bad_alloc);
    }
    EXPECT_EQ(buffer.GetData(), before);
    EXPECT_EQ(buffer.GetSize(), 3u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), "xyz", 3), 0);
}

// Owners delete strings through the base; the slots must reach the string's
// own versions (the sanitizer build sees a leaked wide buffer otherwise).
TEST(BufferTest, StringSlotsDispatchThroughTheBase) {
    std::unique_ptr<CZtBuffer> owned = std::make_unique<CZtString>("abc");
    // Refers to the same object as `owned`, so it must not be used after the reset at the end.
    auto& text = static_cast<CZtString&>(*owned);
    ASSERT_NE(text.GetWide(), nullptr);
    EXPECT_EQ(owned->GetLength(), 3u);  // the text length, not the 4 bytes of storage
    owned->Clear();
    EXPECT_EQ(owned->GetLength(), 0u);
    EXPECT_STREQ(text.GetText(), "");
    text.Assign("again");
    // Makes the wide form exist again, so that Free has both forms to release.
    text.GetWide();
    owned->Free();
    EXPECT_EQ(owned->GetSize(), 0u);
    EXPECT_STREQ(text.GetText(), "");
    text.Assign("kept");
    text.GetWide();
    owned.reset();
}

}  // namespace
