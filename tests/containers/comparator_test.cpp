// The standard comparators and the shared defaults.
#include <gtest/gtest.h>

#include <cstring>

#include "containers/l_array.h"
#include "containers/l_comparator.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so the table can state the order alone and leave
// magnitudes to the exact checks after the loop.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(Comparators, OrderAndMatchTheirElements) {
    const LComparator bytes;
    const LInt16Comparator i16;
    const LInt32Comparator i32;
    const LInt64Comparator i64;
    const int16_t s[] = {-2, 3, 3};
    const int32_t w[] = {0x7FFFFFFF, -1, 5, 5};
    // The first pair differs by 2147483648, which fits in 64 bits but wraps negative in 32, so the
    // 32-bit and 64-bit rows expect opposite signs. INT64_MAX minus -1 wraps in the same way at 64
    // bits.
    const int64_t l[] = {0x7FFFFFFF, -1, INT64_MAX, 7, 7};
    const unsigned char hi = 0x80, lo = 0x7F;
    struct Case {
        const char* name;
        const LComparator& comparator;
        const void* a;
        const void* b;
        uint32_t sizeA;
        uint32_t sizeB;
        int sign;
    };
    const Case cases[] = {
        {"shorter with an equal common part first", bytes, "ab", "abc", 2, 3, -1},
        {"bytes are unsigned", bytes, &hi, &lo, 1, 1, 1},
        {"first difference decides", bytes, "abz", "acb", 3, 3, -1},
        {"equal bytes", bytes, "abc", "abc", 3, 3, 0},
        {"16-bit signed", i16, &s[0], &s[1], 2, 2, -1},
        {"16-bit equal", i16, &s[1], &s[2], 2, 2, 0},
        {"32-bit difference wraps", i32, &w[0], &w[1], 4, 4, -1},
        {"32-bit equal", i32, &w[2], &w[3], 4, 4, 0},
        {"64-bit compares the same pair above", i64, &l[0], &l[1], 8, 8, 1},
        {"64-bit difference wraps too", i64, &l[2], &l[1], 8, 8, -1},
        {"64-bit equal", i64, &l[3], &l[4], 8, 8, 0},
        {"typed comparators ignore the sizes", i32, &w[2], &w[3], 1, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sign(c.comparator.Compare(c.a, c.b, c.sizeA, c.sizeB)), c.sign);
        EXPECT_EQ(c.comparator.IsEqualItem(c.a, c.b, c.sizeA, c.sizeB), c.sign == 0);
        // These comparators report 1 for a key even where the bytes are equal, as in the "abc"
        // row. Key lookup therefore needs a comparator that overrides CompareKey.
        EXPECT_EQ(c.comparator.CompareKey(c.a, c.sizeA, c.b), 1);
        EXPECT_FALSE(c.comparator.IsEqualKey(c.a, c.sizeA, c.b));
    }
    // The result is the difference itself, -2 - 3 = -5, not a normalised sign.
    EXPECT_EQ(i16.Compare(&s[0], &s[1], 2, 2), -5);
    // The equal 'a' is passed over, then 0x90 - 0x10 gives 0x80 from the unsigned bytes.
    EXPECT_EQ(bytes.Compare("a\x90", "a\x10", 2, 2), 0x80);
}

TEST(Comparators, ElementsNeedNoAlignment) {
    // One leading byte plus two 8-byte values. Offsets 1 and 9 are both off an 8-byte boundary
    // when the buffer starts on one.
    unsigned char raw[17] = {};
    const int64_t v = -42;
    std::memcpy(raw + 1, &v, 8);
    std::memcpy(raw + 9, &v, 8);
    EXPECT_TRUE(LInt64Comparator().IsEqualItem(raw + 1, raw + 9, 8, 8));
}

// Records which comparators were deleted.
struct TrackedComparator : LComparator {
    explicit TrackedComparator(bool* deleted) : m_deleted(deleted) {}
    ~TrackedComparator() override { *m_deleted = true; }
    bool* m_deleted;
};

TEST(Comparators, ArraysShareTheDefaultsAndOwnWhatTheyAreGiven) {
    struct Case {
        uint32_t size;
        bool (*isExpectedType)(const LComparator*);
    };
    // Sizes 3 and 16 are checked with typeid for the exact base type, since a dynamic_cast to
    // LComparator would accept the typed comparators as well.
    const Case cases[] = {
        {2,
         [](const LComparator* c) { return dynamic_cast<const LInt16Comparator*>(c) != nullptr; }},
        {4,
         [](const LComparator* c) { return dynamic_cast<const LInt32Comparator*>(c) != nullptr; }},
        {8,
         [](const LComparator* c) { return dynamic_cast<const LInt64Comparator*>(c) != nullptr; }},
        {3, [](const LComparator* c) { return typeid(*c) == typeid(LComparator); }},
        {16, [](const LComparator* c) { return typeid(*c) == typeid(LComparator); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        LArray a(c.size, nullptr, true, false);
        CVnGrowList b(c.size, nullptr, true, false);
        EXPECT_TRUE(c.isExpectedType(a.m_comparator));
        // Both array classes hold the same object, not equal copies. It is shared, so neither
        // array may delete it.
        EXPECT_EQ(a.m_comparator, b.m_comparator);
        EXPECT_EQ(a.m_comparator, GetDefaultComparator(c.size));
        EXPECT_FALSE(a.m_ownsComparator);
    }
    // Pointer lists are sizeof(void*) wide and pick the default of that size.
    LList pointers(sizeof(void*), nullptr, true, false);
    EXPECT_EQ(pointers.m_comparator, GetDefaultComparator(sizeof(void*)));

    // Declared outside the block because the comparator's destructor writes through this pointer
    // when the array goes away.
    bool deleted = false;
    {
        // Size 4 has a default, but a comparator passed in takes its place and is deleted with the
        // array.
        LArray owner(4, new TrackedComparator(&deleted), true, false);
        EXPECT_TRUE(owner.m_ownsComparator);
    }
    EXPECT_TRUE(deleted);
}

}  // namespace
