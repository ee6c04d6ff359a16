// Insertion, removal and element access by position.
#include <gtest/gtest.h>

#include <cstring>

#include "containers/l_array.h"
#include "int_elements.h"

using namespace containers_test;

namespace {

// Insert returns the position of the first new element, or 0 when nothing went in. The table pins
// how a position is brought into range: 0 becomes 1, and whatever lies past the end becomes count
// + 1, here 4.
TEST(ArrayInsert, PlacesCopiesAndClampsPositions) {
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t position;
        uint32_t expectedResult;
        Ints expected;
    };
    const Case cases[] = {
        {"three copies inside", 3, 2, 2, {10, 7, 7, 7, 20, 30}},
        {"position 0 is the front", 1, 0, 1, {7, 10, 20, 30}},
        {"last marker appends", 1, LArray::kLast, 4, {10, 20, 30, 7}},
        {"beyond the count appends", 2, 9, 4, {10, 20, 30, 7, 7}},
        {"just after the last", 1, 4, 4, {10, 20, 30, 7}},
        {"zero copies", 0, 2, 0, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LArray array(4, nullptr, true, false);
        Append(array, {10, 20, 30});
        const int32_t x = 7;
        EXPECT_EQ(array.Insert(c.count, c.position, &x), c.expectedResult);
        EXPECT_EQ(Contents(array), c.expected);
        // The byte total must follow the count after each edit, at 4 bytes an element; the
        // zero-copies case checks that it stays put as well.
        EXPECT_EQ(array.m_usedBytes, array.m_count * 4u);
    }
}

// With no elements, the last marker has nothing to follow, so the append lands at position 1.
TEST(ArrayInsert, FirstInsertIntoEmptyArrayIsPositionOne) {
    LArray array(4, nullptr, true, false);
    const int32_t x = 5;
    EXPECT_EQ(array.Insert(1, LArray::kLast, &x), 1u);
    EXPECT_EQ(Contents(array), Ints{5});
    // An unsorted array stays unsorted: the constructor's flag is not kept.
    EXPECT_FALSE(array.m_isSorted);
}

TEST(ArrayInsert, SourceOfAnotherSizeNeverSpillsOrLeavesStaleBytes) {
    // Room for exactly two elements after the first insert: a 16-byte source
    // written whole at position 2 would run past the block.
    LArray array(4, nullptr, true, false);
    // The first append reserves two elements, 8 bytes, so the next insert fits without
    // reallocating and the write lands at the very end of the block.
    Append(array, {1});
    const unsigned char wide[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                    0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};
    ASSERT_EQ(array.m_capacityBytes, 8u);
    EXPECT_EQ(array.Insert(1, LArray::kLast, wide, sizeof wide), 2u);
    // Only the first 4 of the 16 source bytes belong to the element.
    EXPECT_EQ(std::memcmp(array.GetItemPointer(2), wide, 4), 0);

    LArray wideArray(8, nullptr, true, false);
    const uint16_t shortSource = 0xBEEF;
    wideArray.Insert(2, 1, &shortSource, sizeof shortSource);
    // A 2-byte source fills the low part of an 8-byte element and the other six bytes must be
    // zero. EF before BE is the little-endian order of 0xBEEF.
    const unsigned char expected[8] = {0xEF, 0xBE, 0, 0, 0, 0, 0, 0};
    // Both copies are checked, since each one has to be padded on its own.
    for (uint32_t position = 1; position <= 2; ++position) {
        EXPECT_EQ(std::memcmp(wideArray.GetItemPointer(position), expected, 8), 0);
    }
    // No source at all gives zeroed elements.
    wideArray.Insert(1, 1, nullptr);
    const unsigned char zero[8] = {};
    // Position 1 held EF BE before this insert shifted it up, so leftovers of the old element
    // would show here.
    EXPECT_EQ(std::memcmp(wideArray.GetItemPointer(1), zero, 8), 0);
}

// Remove takes a count and then a position. A count too large is cut to what remains, while a
// position of 0 or past the end removes nothing, unlike Insert, which clamps it. In the overflow
// case 0xFFFFFFFF + 3 wraps to 2 in 32 bits, yet the element at position 3 must still go.
TEST(ArrayRemove, ClipsAndIgnoresBadPositions) {
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t position;
        Ints expected;
    };
    const Case cases[] = {
        {"past the end is clipped", 5, 2, {10}},
        {"last marker", 1, LArray::kLast, {10, 20}},
        {"middle", 1, 2, {10, 30}},
        {"position 0", 1, 0, {10, 20, 30}},
        {"beyond the count", 1, 4, {10, 20, 30}},
        {"zero elements", 0, 1, {10, 20, 30}},
        {"count that overflows position + count", 0xFFFFFFFF, 3, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LArray array(4, nullptr, true, false);
        Append(array, {10, 20, 30});
        array.Remove(c.count, c.position);
        EXPECT_EQ(Contents(array), c.expected);
        EXPECT_EQ(array.m_usedBytes, array.m_count * 4u);
    }
}

// The three-argument GetItem uses count both ways: the caller passes the size of its buffer and
// gets back the number of bytes copied.
TEST(ArrayGetItem, ReadsOnlyExistingElements) {
    LArray array(4, nullptr, true, false);
    Append(array, {10, 20, 30});
    int32_t v = -1;
    EXPECT_FALSE(array.GetItem(0, &v));
    EXPECT_FALSE(array.GetItem(4, &v));
    // A refused read must leave the caller's variable as it was.
    EXPECT_EQ(v, -1);
    ASSERT_TRUE(array.GetItem(LArray::kLast, &v));
    EXPECT_EQ(v, 30);

    // A caller's count other than the element size copies the smaller one.
    const int32_t wideValue = 0x01020304;
    // Inserted at the front, so position 1 now holds a value with four different bytes and the
    // array has four elements. That is why the last read below asks for position 5.
    array.Insert(1, 1, &wideValue);
    unsigned char small[2] = {};
    uint32_t count = 2;
    ASSERT_TRUE(array.GetItem(1, small, count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::memcmp(small, &wideValue, 2), 0);
    // Starts at zero because only 4 of its 8 bytes will be written.
    int64_t big = 0;
    count = 8;
    ASSERT_TRUE(array.GetItem(1, &big, count));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(static_cast<int32_t>(big), wideValue);
    count = 4;
    EXPECT_FALSE(array.GetItem(5, &big, count));
}

// SetItems overwrites and never lengthens the list: 9 elements from position 2 change only
// positions 2 and 3. Positions 0 and 4 are ignored rather than clamped.
TEST(ArraySetItems, OverwritesWithinTheArray) {
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t position;
        Ints expected;
    };
    const Case cases[] = {
        {"clipped to the last", 9, 2, {10, 7, 7}}, {"last marker", 1, LArray::kLast, {10, 20, 7}},
        {"position 0", 1, 0, {10, 20, 30}},        {"beyond the count", 1, 4, {10, 20, 30}},
        {"zero elements", 0, 1, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LList list(4, nullptr, true, false);
        Append(list, {10, 20, 30});
        const int32_t x = 7;
        list.SetItems(c.count, c.position, &x);
        EXPECT_EQ(Contents(list), c.expected);
    }
    LList list(4, nullptr, true, false);
    Append(list, {1, 2});
    // Sorting first sets the flag; without it the final check would pass even if SetItem left the
    // flag alone.
    list.Sort();
    const int32_t x = 9;
    list.SetItem(1, &x);
    EXPECT_EQ(Contents(list), (Ints{9, 2}));
    EXPECT_FALSE(list.m_isSorted);
}

// Move takes an element out and puts it back so that it ends at the target position: from 1 to 3,
// {1, 2, 3, 4} becomes {2, 3, 1, 4}. Swap touches just the two positions.
TEST(ArraySwapAndMove, ReorderAndClearTheSortedFlag) {
    struct Case {
        const char* name;
        bool isMove;
        uint32_t a;
        uint32_t b;
        Ints expected;
    };
    const Case cases[] = {
        {"swap", false, 1, 4, {4, 2, 3, 1}},
        {"swap with last marker", false, 2, LArray::kLast, {1, 4, 3, 2}},
        {"swap out of range", false, 1, 5, {1, 2, 3, 4}},
        {"move forward", true, 1, 3, {2, 3, 1, 4}},
        {"move backward", true, 4, 2, {1, 4, 2, 3}},
        {"move to itself", true, 2, 2, {1, 2, 3, 4}},
        {"move from 0", true, 0, 2, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LArray array(4, nullptr, true, false);
        Append(array, {1, 2, 3, 4});
        // The values are already in order, so this changes only the flag.
        array.Sort();
        // Calls that do nothing, such as a bad position or a move to itself, must also leave the
        // sorted flag set.
        const bool changes = c.expected != Ints{1, 2, 3, 4};
        if (c.isMove) {
            array.Move(c.a, c.b);
        } else {
            array.Swap(c.a, c.b);
        }
        EXPECT_EQ(Contents(array), c.expected);
        EXPECT_EQ(array.m_isSorted, !changes);
    }
}

// AddUnique returns 0 when an equal value is present, otherwise the position of the new element.
// Removing a value that is absent changes nothing, as the second RemoveItem shows.
TEST(ArrayAddUniqueAndRemoveItem, MatchByValue) {
    LArray array(4, nullptr, true, false);
    Append(array, {3, 2});
    const int32_t two = 2;
    const int32_t five = 5;
    EXPECT_EQ(array.AddUnique(&two), 0u);
    EXPECT_EQ(Contents(array), (Ints{3, 2}));
    EXPECT_EQ(array.AddUnique(&five), 3u);
    array.RemoveItem(&two);
    EXPECT_EQ(Contents(array), (Ints{3, 5}));
    array.RemoveItem(&two);
    EXPECT_EQ(Contents(array), (Ints{3, 5}));
}

// Assign replaces the contents, the capacity and the element size. Whether the result counts as
// sorted depends on the source's flag, the two comparators and the target's own sorting mode.
TEST(ArrayAssign, CopiesContentsAndDecidesSortedness) {
    LArray source(4, nullptr, true, false);
    Append(source, {9, 1, 5});

    LArray copy(4, nullptr, true, false);
    Append(copy, {100});
    copy.Assign(source);
    EXPECT_EQ(Contents(copy), (Ints{9, 1, 5}));
    EXPECT_EQ(copy.m_capacityBytes, source.m_capacityBytes);
    EXPECT_TRUE(copy.IsEqual(source));
    EXPECT_FALSE(copy.m_isSorted);

    // Sorted with the very same (shared default) comparator: stays sorted.
    source.Sort();
    copy.Assign(source);
    EXPECT_TRUE(copy.m_isSorted);

    // Another comparator object: not known to be sorted; a self-sorting
    // array sorts what it received.
    LArray own(4, new LInt32Comparator, true, true);
    LArray unsorted(4, nullptr, true, false);
    Append(unsorted, {3, -4, 2});
    // The signed order puts -4 first, and the target keeps both its comparator and the duty to
    // free it.
    own.Assign(unsorted);
    EXPECT_EQ(Contents(own), (Ints{-4, 2, 3}));
    EXPECT_TRUE(own.m_isSorted);
    EXPECT_TRUE(own.m_ownsComparator);

    // The element size follows the source.
    LArray wide(8, nullptr, true, false);
    const int64_t big = 1;
    wide.Insert(1, 1, &big);
    // The target held 4-byte elements until now, so its old storage layout cannot be reused as it
    // stands.
    copy.Assign(wide);
    EXPECT_EQ(copy.m_elementSize, 8u);
    EXPECT_EQ(copy.m_count, 1u);

    // Copying from itself keeps everything.
    source.Assign(source);
    // An Assign that released its storage before reading the source would lose these values.
    EXPECT_EQ(Contents(source), (Ints{1, 5, 9}));

    LArray empty(4, nullptr, true, false);
    copy.Assign(empty);
    EXPECT_EQ(copy.m_count, 0u);
    // An empty source leaves no block behind, not merely a count of 0.
    EXPECT_EQ(copy.m_items, nullptr);
}

}  // namespace
