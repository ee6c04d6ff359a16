#include "text/zt_string_list.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "containers/heap.h"
#include "text/string_bytes.h"

namespace {

using text_test::Bytes;

std::vector<std::string> Texts(const CZtStringList& list) {
    std::vector<std::string> out;
    for (uint32_t position = 1; position <= list.m_count; ++position) {
        const CZtString* text = nullptr;
        EXPECT_TRUE(list.GetItem(position, &text));
        out.push_back(text != nullptr ? Bytes(*text) : "<null>");
    }
    return out;
}

// Counts its deletions, so the list's destructor can be seen to delete each
// string once and through the virtual destructor.
struct CountedString : CZtString {
    explicit CountedString(int* deletions) : CZtString("counted"), m_deletions(deletions) {}
    ~CountedString() override { ++*m_deletions; }
    int* m_deletions;
};

TEST(StringListTest, AddKeepsOrderAndOwnsDistinctCopies) {
    CZtStringList list;
    EXPECT_EQ(list.m_elementSize, sizeof(CZtString*));
    EXPECT_EQ(list.GetGrowStep(), 10);

    CZtString source("C:\\dir\\a.html");
    EXPECT_TRUE(list.Add(source));
    EXPECT_TRUE(list.Add(source));
    EXPECT_TRUE(list.Add(CZtString()));
    EXPECT_TRUE(list.Add(CZtString("b\xC3\xA9")));
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"C:\\dir\\a.html", "C:\\dir\\a.html", "", "b\xC3\xA9"}));

    const CZtString* first = nullptr;
    const CZtString* second = nullptr;
    const CZtString* empty = nullptr;
    ASSERT_TRUE(list.GetItem(1, &first));
    ASSERT_TRUE(list.GetItem(2, &second));
    ASSERT_TRUE(list.GetItem(3, &empty));
    EXPECT_NE(first, second);  // same text, two strings
    EXPECT_NE(first->GetText(), source.GetText());
    EXPECT_EQ(empty->GetData(), nullptr);  // the copy of an empty string has no storage

    // Changing the source afterwards leaves the copy alone.
    source.Assign("changed");
    EXPECT_EQ(Bytes(*first), "C:\\dir\\a.html");

    const CZtString* none = nullptr;
    EXPECT_FALSE(list.GetItem(0, &none));
    EXPECT_FALSE(list.GetItem(5, &none));
    EXPECT_EQ(none, nullptr);
}

TEST(StringListTest, PointerStorageGrowsByTenElements) {
    CZtStringList list;
    const uint32_t element = sizeof(CZtString*);
    list.Add(CZtString("0"));
    EXPECT_EQ(list.m_capacityBytes, 11 * element);
    const unsigned char* block = list.m_items;
    for (int i = 2; i <= 11; ++i) {
        list.Add(CZtString(i));
    }
    EXPECT_EQ(list.m_items, block);  // the eleventh Add still fits
    EXPECT_EQ(list.m_capacityBytes, 11 * element);
    list.Add(CZtString(12));
    EXPECT_EQ(list.m_capacityBytes, 22 * element);
    EXPECT_EQ(list.m_count, 12u);
    EXPECT_EQ(Texts(list).back(), "12");
}

TEST(StringListTest, DestructionDeletesEachStringOnceAndSkipsNulls) {
    int deletions = 0;
    {
        CZtStringList list;
        list.Add(CZtString("plain"));
        // Pointers put in with the inherited Insert are owned the same way.
        CZtString* counted = new CountedString(&deletions);
        list.Insert(1, LArray::kLast, &counted);
        CZtString* null = nullptr;
        list.Insert(1, 1, &null);
        CZtString* second = new CountedString(&deletions);
        list.Insert(1, LArray::kLast, &second);
        EXPECT_EQ(list.m_count, 4u);
    }
    EXPECT_EQ(deletions, 2);

    {
        CZtStringList empty;  // deletes nothing, frees nothing it does not have
        EXPECT_EQ(empty.m_items, nullptr);
    }
}

TEST(StringListTest, RemovedPointersAreNoLongerOwned) {
    int deletions = 0;
    CZtString* taken = new CountedString(&deletions);
    {
        CZtStringList list;
        list.Add(CZtString("a"));
        list.Insert(1, LArray::kLast, &taken);
        list.Add(CZtString("c"));
        list.Remove(1, 2);
        EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "c"}));
    }
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(Bytes(*taken), "counted");
    delete taken;
    EXPECT_EQ(deletions, 1);
}

// Both allocations of an Add can fail: the copy's text, then the list's growth.
// Either way the list is unchanged and nothing leaks (the sanitizer build
// checks the second case, where the copy already exists).
TEST(StringListTest, ExhaustionLeavesTheListUnchanged) {
    CZtStringList list;
    for (int i = 1; i <= 11; ++i) {
        list.Add(CZtString(i));  // storage now full: the next Add must grow it
    }
    const unsigned char* block = list.m_items;
    const CZtString twelve("twelve");
    for (unsigned allowed : {0u, 1u}) {
        SCOPED_TRACE(allowed);
        tabulon::heap::FailingAllocations fail(allowed);
        EXPECT_THROW(list.Add(twelve), std::bad_alloc);
        EXPECT_EQ(list.m_count, 11u);
        EXPECT_EQ(list.m_items, block);
    }
    EXPECT_TRUE(list.Add(twelve));
    EXPECT_EQ(Texts(list).back(), "twelve");
}

}  // namespace
