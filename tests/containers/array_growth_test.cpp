// Storage growth and shrinking, and what happens when memory runs out.
#include <gtest/gtest.h>

#include <new>

#include "containers/heap.h"
#include "containers/l_array.h"
#include "int_elements.h"

using namespace containers_test;

namespace {

// A full container grows to the needed count plus its step, 1 for the array and 10 for the grow
// list. Append 3 gives the array room for 3 + 1 = 4; append 12 gives the list 12 + 10 = 22.
TEST(ArrayGrowth, AppendingReallocatesEverySecondTimeForAnArrayAndEveryTenthForAGrowList) {
    LArray array(4, nullptr, true, false);
    CVnGrowList list(4, nullptr, true, false);
    EXPECT_EQ(list.GetGrowStep(), 10);
    // Expected room after the n-th append (index n - 1).
    const uint32_t arrayRoom[] = {2, 2, 4, 4, 6, 6, 8};
    // Runs to 23 to reach the list's third block, 23 + 10 = 33; the array's table ends at 7.
    for (int32_t n = 1; n <= 23; ++n) {
        if (n <= 7) {
            Append(array, {n});
            EXPECT_EQ(Room(array), arrayRoom[n - 1]) << "append " << n;
        }
        Append(list, {n});
        const uint32_t expected = n <= 11 ? 11 : n <= 22 ? 22 : 33;
        EXPECT_EQ(Room(list), expected) << "append " << n;
    }
    EXPECT_EQ(Contents(list).back(), 23);
}

// An array keeps the spare room it had: 5 elements in room for 6, less one, leaves room for 4 + 1
// = 5. A grow list acts only when the spare room exceeds its step: 22 less 11 leaves 11 spare, so
// it is cut to 11 + 5 = 16.
TEST(ArrayGrowth, ShrinkingKeepsSpareRoomOrCutsBackAGrowList) {
    struct Case {
        const char* name;
        bool growList;
        int32_t fill;
        uint32_t removeCount;
        uint32_t expectedRoom;
        bool expectStorage;
    };
    const Case cases[] = {
        // Array with 5 elements in room for 6: the spare element stays.
        {"array remove one", false, 5, 1, 5, true},
        {"array remove all keeps its spare room", false, 5, 5, 1, true},
        {"array without spare room frees", false, 4, 4, 0, false},
        // Grow list with 22 elements in room for 22.
        {"grow list within the step keeps its room", true, 22, 1, 22, true},
        {"grow list beyond the step cuts back to half a step", true, 22, 11, 16, true},
        {"grow list emptied frees", true, 22, 22, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LArray> array;
        if (c.growList) {
            array = std::make_unique<CVnGrowList>(4, nullptr, true, false);
        } else {
            array = std::make_unique<LArray>(4, nullptr, true, false);
        }
        // Appending one at a time produces the starting rooms the table relies on: 5 elements in
        // room for 6, 4 in room for 4, and 22 in room for 22.
        for (int32_t v = 0; v < c.fill; ++v) {
            Append(*array, {v});
        }
        // Removes from the front, so the elements that remain have to move as well as the block
        // being resized.
        array->Remove(c.removeCount, 1);
        EXPECT_EQ(Room(*array), c.expectedRoom);
        EXPECT_EQ(array->m_items != nullptr, c.expectStorage);
        EXPECT_EQ(array->m_count, static_cast<uint32_t>(c.fill) - c.removeCount);
    }
    CVnGrowList list(4, nullptr, true, false);
    Append(list, {1, 2, 3});
    list.RemoveAllItems();
    EXPECT_EQ(list.m_items, nullptr);
    EXPECT_EQ(list.m_capacityBytes, 0u);
}

// EnsureRoom and EnsureRoomForOne grow only when the request does not fit, and then to twice the
// count plus the argument. Reserve sets the room exactly.
TEST(ArrayGrowth, ReserveAndEnsureRoom) {
    LArray array(4, nullptr, true, false);
    Append(array, {1, 2, 3});  // room for 4
    array.EnsureRoom(1);
    EXPECT_EQ(Room(array), 4u);
    array.EnsureRoom(2);  // 5 do not fit: room for 2 * 3 + 2
    EXPECT_EQ(Room(array), 8u);
    array.Reserve(1);  // exactly count + 1, shrinking too
    EXPECT_EQ(Room(array), 4u);
    // Takes the last free element, so that the next call has to grow.
    Append(array, {4});
    array.EnsureRoomForOne(5);  // one more does not fit: room for 2 * 4 + 5
    EXPECT_EQ(Room(array), 13u);
    array.EnsureRoomForOne(50);  // one more fits: nothing
    EXPECT_EQ(Room(array), 13u);
    // The values have come through each reallocation above, and making room has not changed the
    // count.
    EXPECT_EQ(Contents(array), (Ints{1, 2, 3, 4}));
}

TEST(ArrayExhaustion, FailedGrowthThrowsBadAllocAndKeepsTheArray) {
    for (bool growList : {false, true}) {
        SCOPED_TRACE(growList ? "grow list" : "array");
        std::unique_ptr<LArray> array;
        if (growList) {
            array = std::make_unique<CVnGrowList>(4, nullptr, true, false);
        } else {
            array = std::make_unique<LArray>(4, nullptr, true, false);
        }
        const int32_t x = 1;
        {
            // Allocations fail while this object lives. The inner block ends it before the array
            // is filled again below.
            tabulon::heap::FailingAllocations fail;
            EXPECT_THROW(array->Insert(1, LArray::kLast, &x), std::bad_alloc);
        }
        EXPECT_EQ(array->m_count, 0u);
        EXPECT_EQ(array->m_items, nullptr);

        // Fill to the last free element, then let the next growth fail.
        while (array->m_usedBytes < array->m_capacityBytes || array->m_count == 0) {
            Append(*array, {static_cast<int32_t>(array->m_count)});
        }
        const Ints before = Contents(*array);
        const uint32_t capacity = array->m_capacityBytes;
        {
            tabulon::heap::FailingAllocations fail;
            // No element is free, so inserting three must allocate, and must do so before anything
            // is shifted.
            EXPECT_THROW(array->Insert(3, 1, &x), std::bad_alloc);
            EXPECT_THROW(array->Reserve(100), std::bad_alloc);
        }
        EXPECT_EQ(Contents(*array), before);
        // The old block and its recorded size both stay in force after a failed growth.
        EXPECT_EQ(array->m_capacityBytes, capacity);
    }
}

TEST(ArrayExhaustion, CountsBeyondThirtyTwoBitBytesAreRefused) {
    // 2^30 four-byte elements are 2^32 bytes: the byte count would wrap to 0.
    LArray array(4, nullptr, true, false);
    // One element is present, so adding 0xFFFFFFFF in 32 bits would wrap to 0 and pass for a tiny
    // request.
    Append(array, {1});
    const int32_t x = 2;
    EXPECT_THROW(array.Insert(0x40000000, LArray::kLast, &x), std::bad_alloc);
    EXPECT_THROW(array.Reserve(0xFFFFFFFF), std::bad_alloc);
    EXPECT_THROW(array.EnsureRoom(0xFFFFFFFF), std::bad_alloc);
    // 0x3FFFFFFA elements take 0xFFFFFFE8 bytes, which fits in 32 bits. Ten more make 0x40000004
    // elements, or 2^32 + 16 bytes, which does not.
    CVnGrowList list(4, nullptr, true, false);
    // Fits as elements, but not with the grow step on top.
    EXPECT_THROW(list.Insert(0x3FFFFFFA, LArray::kLast, &x), std::bad_alloc);
    EXPECT_EQ(Contents(array), Ints{1});
    EXPECT_EQ(list.m_count, 0u);
}

// Swap, Move and Sort need memory for a scratch element and report its lack with a thrown int, not
// std::bad_alloc as growth does. A caller that catches only std::bad_alloc will miss it.
TEST(ArrayExhaustion, MissingScratchElementThrowsTheIntegerTwo) {
    struct Case {
        const char* name;
        void (*operation)(LArray&);
    };
    const Case cases[] = {
        {"Swap", [](LArray& a) { a.Swap(1, 3); }},
        {"Move", [](LArray& a) { a.Move(1, 3); }},
        {"Sort", [](LArray& a) { a.Sort(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LArray array(4, nullptr, true, false);
        Append(array, {3, 1, 2});
        // Stays 0 if nothing is thrown, so the check for 2 also catches an operation that went
        // through.
        int thrown = 0;
        {
            tabulon::heap::FailingAllocations fail;
            try {
                c.operation(array);
            } catch (int value) {
                thrown = value;
            }
        }
        EXPECT_EQ(thrown, 2);
        // The order is untouched, so the failure has to come before the first element is moved.
        EXPECT_EQ(Contents(array), (Ints{3, 1, 2}));
        EXPECT_FALSE(array.m_isSorted);
    }
}

}  // namespace
