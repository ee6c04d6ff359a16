// Shell sort, bisection and linear search, sorted insertion places, and
// whole-array comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "containers/l_array.h"
#include "int_elements.h"

using namespace containers_test;

namespace {

// Builds an array of the values in the given order; the caller owns it. Without the sort, even
// ascending values leave the array unsorted as far as its flag goes, which the tests use to force
// the linear search.
LArray* Make(const Ints& values, bool sorted) {
    auto* array = new LArray(4, nullptr, true, false);
    for (int32_t v : values) {
        array->Insert(1, LArray::kLast, &v);
    }
    if (sorted) {
        array->Sort();
    }
    return array;
}

// Records of an id and a payload, ordered by id; a key is a bare id.
struct Record {
    int32_t id;
    int32_t payload;
};

// Compares with > and < rather than by subtraction, so distant ids cannot wrap. CompareKey reads
// the key as a bare int32_t, not as a Record, so callers must pass the address of an id.
// Overriding it is enough for FindKey to work on sorted and unsorted arrays alike.
struct RecordComparator : LComparator {
    static int32_t Id(const void* p) { return static_cast<const Record*>(p)->id; }
    int Compare(const void* a, const void* b, uint32_t, uint32_t) const override {
        return (Id(a) > Id(b)) - (Id(a) < Id(b));
    }
    int CompareKey(const void* element, uint32_t, const void* key) const override {
        const int32_t k = *static_cast<const int32_t*>(key);
        return (Id(element) > k) - (Id(element) < k);
    }
};

TEST(ArraySort, SortsAndTrustsItsFlag) {
    std::unique_ptr<LArray> array(Make({5, 3, 9, 1}, false));
    array->Sort();
    EXPECT_EQ(Contents(*array), (Ints{1, 3, 5, 9}));
    EXPECT_TRUE(array->m_isSorted);

    // The flag is trusted: elements are not examined again.
    const int32_t zero = 0;
    // StoreItem overwrites in place and leaves m_isSorted set. The array goes from 1 3 5 9 to 0 3
    // 5 0, which a real sort would turn into 0 0 3 5.
    array->StoreItem(1, &zero, 4);
    array->StoreItem(4, &zero, 4);
    array->Sort();
    EXPECT_EQ(Contents(*array), (Ints{0, 3, 5, 0}));

    // With no elements or just one there is nothing to reorder, but the flag must still be set so
    // that later searches may bisect.
    LArray empty(4, nullptr, false, false);
    empty.Sort();
    EXPECT_TRUE(empty.m_isSorted);
    std::unique_ptr<LArray> one(Make({4}, false));
    one->Sort();
    EXPECT_TRUE(one->m_isSorted);
}

TEST(ArraySort, MatchesAReferenceSortAcrossGapSizes) {
    // Counts around the points where the first gap changes (1, 4, 13, 40, 121).
    std::mt19937 random(12345);
    for (uint32_t count : {2u, 17u, 18u, 44u, 45u, 125u, 126u, 368u, 369u, 1200u}) {
        SCOPED_TRACE(count);
        Ints values(count);
        // Values run from -100 to 99, so no difference exceeds 199 in size.
        for (int32_t& v : values) {
            // A small range gives many duplicates; it also keeps the 32-bit
            // difference from wrapping.
            v = static_cast<int32_t>(random() % 200) - 100;
        }
        std::unique_ptr<LArray> array(Make(values, true));
        // Equal ints cannot be told apart, so the results must match even though a Shell sort may
        // reorder duplicates.
        std::sort(values.begin(), values.end());
        EXPECT_EQ(Contents(*array), values);
    }
}

TEST(ArraySort, FirstGapGrowsFromEighteenElements) {
    // Two equal ids, A before B, and a smaller id four places after A. With
    // gap 1 alone (17 elements) the sort is an insertion sort and keeps A
    // before B; from 18 elements the gap-4 pass first moves A behind B.
    for (uint32_t count : {17u, 18u}) {
        SCOPED_TRACE(count);
        LArray records(sizeof(Record), new RecordComparator, false, false);
        for (uint32_t position = 1; position <= count; ++position) {
            // The filler id 9 is larger than the other ids, so A, B and Z end up in the first
            // three places.
            Record r{9, 0};
            if (position == 1) {
                r = {5, 'A'};
            } else if (position == 2) {
                r = {5, 'B'};
            } else if (position == 5) {
                r = {0, 'Z'};
            }
            records.Insert(1, LArray::kLast, &r);
        }
        // With 18 elements the gap-4 pass compares places 1 and 5 and exchanges A and Z, giving Z
        // B 9 9 A. The gap-1 pass then moves A left past the 9s and stops behind the equal B: ZBA.
        // With 17 elements Z moves left past both, giving ZAB.
        records.Sort();
        std::string order;
        for (uint32_t position = 1; position <= 3; ++position) {
            Record r{};
            records.GetItem(position, &r);
            order += static_cast<char>(r.payload);
        }
        EXPECT_EQ(order, count == 17 ? "ZAB" : "ZBA");
    }
}

TEST(ArraySort, OrdersByTheArraysComparator) {
    // 0x7FFFFFFF ranks below -1 for the wrapping 32-bit difference.
    std::unique_ptr<LArray> array(Make({-1, 0x7FFFFFFF}, true));
    EXPECT_EQ(Contents(*array), (Ints{0x7FFFFFFF, -1}));
}

TEST(ArrayFind, BisectsWhenSortedAndScansOtherwise) {
    struct Case {
        const char* name;
        Ints values;
        bool sorted;
        int32_t sought;
        uint32_t expected;
    };
    // Results are positions from 1, and 0 means not found. In 1 2 2 2 3 the bisection probes place
    // (1 + 5) / 2 = 3 first and returns that duplicate, not the first one at 2. A caller that
    // needs the first of several equals cannot rely on a sorted Find.
    const Case cases[] = {
        {"bisection meets the middle duplicate", {1, 2, 2, 2, 3}, true, 2, 3},
        {"bisection first", {1, 2, 3, 4, 5, 6}, true, 1, 1},
        {"bisection last", {1, 2, 3, 4, 5, 6}, true, 6, 6},
        {"bisection missing", {1, 3, 5}, true, 4, 0},
        {"bisection below all", {1, 3, 5}, true, 0, 0},
        {"scan finds the first duplicate", {3, 2, 2}, false, 2, 2},
        {"scan missing", {3, 2, 2}, false, 7, 0},
        {"empty", {}, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LArray> array(Make(c.values, c.sorted));
        EXPECT_EQ(array->Find(&c.sought), c.expected);
    }
}

TEST(ArrayFind, InsertPositionsInASortedArray) {
    struct Case {
        int32_t element;
        uint32_t expected;
    };
    // In 1 3 5, the value 4 goes to place 3, before the 5, and 6 goes to 4, one past the end. A
    // value already present gets the place of its equal, so 3 gives 2.
    const Case cases[] = {{4, 3}, {6, 4}, {0, 1}, {3, 2}, {1, 1}, {5, 3}};
    std::unique_ptr<LArray> sorted(Make({1, 3, 5}, true));
    for (const Case& c : cases) {
        EXPECT_EQ(sorted->GetInsertPosition(&c.element), c.expected) << c.element;
    }
    const int32_t any = 2;
    std::unique_ptr<LArray> unsorted(Make({1, 3, 5}, false));
    // An unsorted array has no proper place for a value, so the answer is to append.
    EXPECT_EQ(unsorted->GetInsertPosition(&any), LArray::kLast);
    LArray empty(4, nullptr, true, false);
    EXPECT_EQ(empty.GetInsertPosition(&any), 1u);
}

TEST(ArrayFindKey, NeedsAComparatorThatKnowsTheKey) {
    for (bool sorted : {true, false}) {
        SCOPED_TRACE(sorted ? "sorted" : "unsorted");
        LArray records(sizeof(Record), new RecordComparator, true, false);
        // Inserted out of id order, so id 20 is third when unsorted and second when sorted. The
        // test therefore checks the payload found, not the position.
        for (Record r : {Record{30, 3}, Record{10, 1}, Record{20, 2}}) {
            records.Insert(1, LArray::kLast, &r);
        }
        if (sorted) {
            records.Sort();
        }
        const int32_t key = 20;
        const uint32_t position = records.FindKey(&key);
        ASSERT_NE(position, 0u);
        Record found{};
        records.GetItem(position, &found);
        EXPECT_EQ(found.payload, 2);
        const int32_t missing = 25;
        EXPECT_EQ(records.FindKey(&missing), 0u);
        // Sorted ids are 10 20 30, so 25 belongs at place 3.
        EXPECT_EQ(records.GetInsertPositionForKey(&missing), sorted ? 3u : LArray::kLast);
    }
    // The standard comparators match no key.
    std::unique_ptr<LArray> ints(Make({1, 2, 3}, true));
    const int32_t key = 2;
    EXPECT_EQ(ints->FindKey(&key), 0u);
    std::unique_ptr<LArray> unsortedInts(Make({1, 2, 3}, false));
    EXPECT_EQ(unsortedInts->FindKey(&key), 0u);
}

TEST(ArrayKeepSorted, InsertsInPlaceAndRefusesReordering) {
    LArray array(4, nullptr, true, false);
    Append(array, {5, 1, 3});
    // Turning the mode on sorts the existing elements at once; later inserts can then rely on the
    // order.
    array.SetKeepSorted(true);
    EXPECT_EQ(Contents(array), (Ints{1, 3, 5}));

    const int32_t four = 4;
    EXPECT_EQ(array.Insert(1, 1, &four), 3u);  // the asked position is ignored
    const int32_t zero = 0;
    // AddUnique returns the new element's position, or 0 when an equal one is present and nothing
    // is added.
    EXPECT_EQ(array.AddUnique(&zero), 1u);
    EXPECT_EQ(array.AddUnique(&four), 0u);
    EXPECT_EQ(Contents(array), (Ints{0, 1, 3, 4, 5}));
    EXPECT_TRUE(array.m_isSorted);

    // Both calls would break the order, so they leave the array as it is while it is kept sorted.
    array.Swap(1, 5);
    array.Move(1, 5);
    EXPECT_EQ(Contents(array), (Ints{0, 1, 3, 4, 5}));

    // Overwriting re-inserts at the sorted place.
    const int32_t nine = 9;
    // The 0 at place 1 is replaced by 9, which belongs at the end, so the other elements each move
    // down one place.
    array.SetItems(1, 1, &nine);
    EXPECT_EQ(Contents(array), (Ints{1, 3, 4, 5, 9}));
    EXPECT_TRUE(array.m_isSorted);
    // Taking out the 3 cannot disturb the order of the rest, so the flag stays and 9 is found at
    // place 4 of 1 4 5 9.
    array.Remove(1, 2);
    EXPECT_TRUE(array.m_isSorted);
    EXPECT_EQ(array.Find(&nine), 4u);
}

TEST(ArrayCompare, EqualityAndOrderOfWholeArrays) {
    struct Case {
        const char* name;
        Ints a;
        Ints b;
        bool equal;
        bool less;
    };
    // The element count is compared before any content, so 9 9 is less than 1 1 1. A row with both
    // flags false means a is greater: 0x80 is 128 as an unsigned byte, above 0x7F, though it would
    // be negative as a signed one.
    const Case cases[] = {
        {"fewer elements is less whatever the contents", {9, 9}, {1, 1, 1}, false, true},
        {"more elements is not less", {1, 1, 1}, {9, 9}, false, false},
        {"equal contents", {1, 2}, {1, 2}, true, false},
        {"first differing byte decides", {1, 2}, {1, 3}, false, true},
        {"bytes compare unsigned", {0x80}, {0x7F}, false, false},
        {"both empty", {}, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LArray> a(Make(c.a, false));
        std::unique_ptr<LArray> b(Make(c.b, false));
        EXPECT_EQ(a->IsEqual(*b), c.equal);
        EXPECT_EQ(a->IsLess(*b), c.less);
    }
}

}  // namespace
