// Registered position records follow inserts and removals.
#include <gtest/gtest.h>

#include "containers/l_array.h"
#include "int_elements.h"

using namespace containers_test;

namespace {

constexpr uint32_t kEnd = LPosition::kEnd;
constexpr uint32_t kRemoved = LPosition::kRemoved;

// One edit and the two record fields expected right after it. Steps of a case build on each other,
// so the second starts from the array and record that the first left.
struct Step {
    bool insert;
    uint32_t count;
    uint32_t position;
    uint32_t current;  // expected afterwards
    uint32_t next;
};

TEST(PositionRecords, FollowEditsOfAFiveElementArray) {
    struct Case {
        const char* name;
        uint32_t start;
        std::vector<Step> steps;
    };
    // Positions count from 1. Inserting 2 elements at 2 moves a record from 3 to 5, with next 6.
    // Removing 3 elements from 2 takes out 2 to 4, the record's own 3 among them: current becomes
    // kRemoved and next becomes 2, where the old fifth element now stands.
    const Case cases[] = {
        {"removed, then an insert before moves next",
         3,
         {{false, 1, 3, kRemoved, 3}, {true, 1, 1, kRemoved, 4}}},
        {"insert before shifts", 3, {{true, 2, 2, 5, 6}}},
        {"insert at the record's own place shifts", 3, {{true, 1, 3, 4, 5}}},
        {"insert after leaves current", 3, {{true, 1, 4, 3, 4}}},
        {"remove before shifts back", 4, {{false, 2, 1, 2, 3}}},
        {"remove after leaves it", 2, {{false, 2, 3, 2, 3}}},
        {"removing the last leaves no next", 5, {{false, 1, 5, kRemoved, kEnd}}},
        {"a range covering it", 3, {{false, 3, 2, kRemoved, 2}}},
        {"removed record ignores inserts after its next",
         3,
         {{false, 1, 3, kRemoved, 3}, {true, 1, 4, kRemoved, 3}}},
        {"removed record with no next stays so",
         5,
         {{false, 1, 5, kRemoved, kEnd}, {true, 1, 1, kRemoved, kEnd}}},
        {"on the last, an append gives it a next", 5, {{true, 1, LArray::kLast, 5, 6}}},
        {"past the end stays past the end", 9, {{true, 1, 1, kEnd, kEnd}}},
        {"removing everything leaves no next",
         4,
         {{false, 1, 1, 3, 4}, {false, 4, 1, kRemoved, kEnd}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LArray array(4, nullptr, true, false);
        Append(array, {1, 2, 3, 4, 5});
        LPosition record;
        array.RegisterPosition(&record, c.start);
        for (const Step& s : c.steps) {
            const int32_t x = 0;
            if (s.insert) {
                array.Insert(s.count, s.position, &x);
            } else {
                array.Remove(s.count, s.position);
            }
            EXPECT_EQ(record.m_current, s.current);
            EXPECT_EQ(record.m_next, s.next);
        }
        // The record is declared after the array and so is destroyed before it. It must be
        // unlinked first, because the array's destructor writes to the records still in its chain.
        EXPECT_EQ(array.UnregisterPosition(&record), &record);
    }
}

TEST(PositionRecords, DestructionMarksEveryRecord) {
    // The records outlive the array here, so the marks its destructor leaves can be read after the
    // block.
    LPosition first;
    LPosition second;
    {
        LArray array(4, nullptr, true, false);
        Append(array, {1, 2});
        array.RegisterPosition(&first, 1);
        array.RegisterPosition(&second, 2);
        EXPECT_EQ(first.m_next, 2u);
        // Position 2 is the last of two elements, so there is no next to point at.
        EXPECT_EQ(second.m_next, kEnd);
    }
    for (const LPosition* r : {&first, &second}) {
        EXPECT_EQ(r->m_current, LPosition::kDestroyed);
        EXPECT_EQ(r->m_next, LPosition::kDestroyed);
    }
}

TEST(PositionRecords, UnlinkedRecordsAreLeftAlone) {
    LArray array(4, nullptr, true, false);
    Append(array, {1, 2, 3});
    LPosition a;
    LPosition b;
    LPosition c;
    array.RegisterPosition(&a, 1);
    array.RegisterPosition(&b, 2);
    array.RegisterPosition(&c, 3);
    // Registering again must not link the record twice.
    array.RegisterPosition(&b, 2);

    EXPECT_EQ(array.UnregisterPosition(&b), &b);
    // A null result means the record is not in the chain. Had the repeated registration linked it
    // twice, this second call would have found it again.
    EXPECT_EQ(array.UnregisterPosition(&b), nullptr);
    // The address of a merely supplies four bytes for the new element, whose value is not checked.
    // The insert at 1 moves a from 1 to 2 and c from 3 to 4, while the unlinked b stays at 2.
    array.Insert(1, 1, &a);
    EXPECT_EQ(b.m_current, 2u);
    EXPECT_EQ(a.m_current, 2u);
    EXPECT_EQ(c.m_current, 4u);

    // Assign empties the chain without touching the records.
    LArray other(4, nullptr, true, false);
    array.Assign(other);
    // With the chain empty, the array's destructor has no records to mark, so a and c need no
    // unregistering before they go out of scope.
    EXPECT_EQ(array.m_positions, nullptr);
    // The array has no elements now, yet the record still says 2: after Assign an old record no
    // longer describes the array.
    EXPECT_EQ(a.m_current, 2u);
    EXPECT_EQ(array.UnregisterPosition(&a), nullptr);
}

}  // namespace
