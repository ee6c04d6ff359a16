#include "text/zt_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <string>
#include <vector>

#include "containers/heap.h"
#include "string_bytes.h"

using text_test::Bytes;

namespace {

TEST(StringTest, ConstructionAllocatesOnlyWhatTheTextNeeds) {
    CZtString none;
    CZtString fromNull(static_cast<const char*>(nullptr));
    CZtString fromEmpty("");
    CZtString fromText("abc");
    for (const CZtString* s : {&none, &fromNull}) {
        EXPECT_EQ(s->GetData(), nullptr);
        EXPECT_EQ(s->GetSize(), 0u);
        EXPECT_EQ(s->GetLength(), 0u);
        EXPECT_STREQ(s->GetText(), "");
    }
    EXPECT_EQ(fromEmpty.GetSize(), 1u);
    EXPECT_EQ(fromEmpty.GetLength(), 0u);
    EXPECT_STREQ(fromEmpty.GetText(), "");
    EXPECT_EQ(fromText.GetSize(), 4u);
    EXPECT_EQ(Bytes(fromText), "abc");
}

// The acceptance rule decides once per text: UTF-8 as is, otherwise
// Windows-1252 when a byte only it assigns occurs, otherwise ISO-8859-1.
struct AcceptanceCase {
    const char* input;
    const char* stored;
};

const AcceptanceCase kAcceptance[] = {
    {"plain ascii", "plain ascii"},
    {"\xC3\xA9", "\xC3\xA9"},                          // UTF-8 kept
    {"\x93\x41\x94", "\xE2\x80\x9C\x41\xE2\x80\x9D"},  // Windows-1252 quotes
    {"\xE9", "\xC3\xA9"},                              // ISO-8859-1
    {"\x81\xE9", "\xC2\x81\xC3\xA9"},                  // 0x81 is not a 1252 byte
    {"\x80\xE9\x8D", "\xE2\x82\xAC\xC3\xA9?"},         // whole text as 1252
    {"\xC3\xA9\x96", "\xC3\x83\xC2\xA9\xE2\x80\x93"},  // mixed: no partial UTF-8
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},          // four-byte UTF-8 kept
    {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // a surrogate is not UTF-8
};

TEST(StringTest, TextAcceptanceForEveryTextTakingOperation) {
    for (const auto& c : kAcceptance) {
        SCOPED_TRACE(c.stored);
        CZtString constructed(c.input);
        EXPECT_EQ(Bytes(constructed), c.stored);

        CZtString assigned("previous text");
        assigned.Assign(c.input);
        EXPECT_EQ(Bytes(assigned), c.stored);

        // Only the appended part is decoded.
        CZtString appended("\xC3\xA9");
        appended.Append(c.input);
        EXPECT_EQ(Bytes(appended), std::string("\xC3\xA9") + c.stored);

        EXPECT_EQ(constructed.Compare(c.input), 0);
    }
}

TEST(StringTest, AssignmentsFromOtherStrings) {
    CZtString withNul;
    withNul.AssignBytes("a\0b", 3);
    ASSERT_EQ(withNul.GetLength(), 3u);

    CZtString copy(withNul);  // the copy takes all m_length bytes
    EXPECT_EQ(Bytes(copy), std::string("a\0b", 3));
    CZtString assigned("zz");
    assigned.Assign(withNul);  // Assign stops at the first NUL
    EXPECT_EQ(Bytes(assigned), "a");

    CZtString empty;
    CZtString emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetData(), nullptr);

    CZtString target("old");
    target.Assign(empty);
    EXPECT_EQ(target.GetLength(), 0u);
    EXPECT_STREQ(target.GetText(), "");
    target.Assign(static_cast<const char*>(nullptr));
    EXPECT_STREQ(target.GetText(), "");

    CZtString self("self");
    self.Assign(self);
    EXPECT_EQ(Bytes(self), "self");
    self.Assign(self.GetText() + 2);  // a tail of its own storage
    EXPECT_EQ(Bytes(self), "lf");
}

TEST(StringTest, AssignBytesCopiesExactlyOrEmptiesWithoutAllocating) {
    CZtString fresh;
    fresh.AssignBytes(nullptr, 5);
    EXPECT_EQ(fresh.GetData(), nullptr);
    fresh.AssignBytes("\0abc", 4);
    EXPECT_EQ(fresh.GetData(), nullptr);

    CZtString s("abcdef");
    s.AssignBytes("\0x", 2);  // empty; the block stays, zero-filled
    EXPECT_EQ(s.GetLength(), 0u);
    ASSERT_EQ(s.GetSize(), 7u);
    for (unsigned i = 0; i < 7; ++i) {
        EXPECT_EQ(s.GetData()[i], 0) << i;
    }
    s.AssignBytes("\xFF\x01", 2);  // no checks at the byte level
    EXPECT_EQ(Bytes(s), "\xFF\x01");
    EXPECT_EQ(s.GetText()[2], 0);
}

TEST(StringTest, ResetKeepsAndZeroFillsTheBlock) {
    CZtString s("abc");
    s.Reset(10);
    EXPECT_EQ(s.GetLength(), 0u);
    ASSERT_EQ(s.GetSize(), 10u);
    for (unsigned i = 0; i < 10; ++i) {
        EXPECT_EQ(s.GetData()[i], 0) << i;
    }
    s.Reset(2);
    EXPECT_EQ(s.GetSize(), 10u);
    s.Clear();
    EXPECT_EQ(s.GetSize(), 10u);
    EXPECT_STREQ(s.GetText(), "");
}

TEST(StringTest, AppendsGrowExactlyAndStoreBytes) {
    CZtString s;
    s.Append("ab");
    EXPECT_EQ(s.GetSize(), 3u);
    s.AppendBytes("\xFF");  // unchanged, though not UTF-8
    s.AppendChar('c');
    s.AppendChar('\0');
    s.AppendBytes("d\0e", 3);
    s.AppendBytes("zz", 0);
    s.AppendBytes("zz", -4);
    s.AppendBytes(nullptr, 2);
    s.AppendBytes("\0zz", 3);
    s.Append(nullptr);
    s.Append("");
    s.AppendBytes(static_cast<const char*>(nullptr));
    EXPECT_EQ(Bytes(s), std::string("ab\xFF"
                                    "cd\0e",
                                    7));
    EXPECT_EQ(s.GetSize(), 8u);  // every step grew to exactly length + 1

    CZtString twice("xy");
    twice.Append(twice.GetText());  // the source moves when the block grows
    EXPECT_EQ(Bytes(twice), "xyxy");
}

TEST(StringTest, TakeMovesEverythingAndLeavesTheSourceBare) {
    CZtString source("moved");
    const char16_t* wide = source.GetWide();
    CZtString target("old");
    target.Take(source);
    EXPECT_EQ(Bytes(target), "moved");
    EXPECT_EQ(target.GetWide(), wide);  // the cache came along, still current
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.GetSize(), 0u);
    EXPECT_EQ(source.GetLength(), 0u);

    target.Take(target);
    EXPECT_EQ(Bytes(target), "moved");

    CZtString moved(std::move(target));
    EXPECT_EQ(Bytes(moved), "moved");
    EXPECT_EQ(target.GetData(), nullptr);
}

TEST(StringTest, DecimalConstruction) {
    struct {
        CZtString value;
        const char* text;
    } cases[] = {
        {CZtString(4294967295u), "4294967295"}, {CZtString(0u), "0"},    {CZtString(-1), "-1"},
        {CZtString(INT_MIN), "-2147483648"},    {CZtString(250), "250"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bytes(c.value), c.text);
        EXPECT_EQ(c.value.GetSize(), 32u);
    }
}

// A string whose growth policy is its own sees every request: the operations
// must make room through the virtual Reserve, not around it.
class RecordingString : public CZtString {
  public:
    bool Reserve(unsigned n, bool keep) override {
        requests.push_back(n);
        return CZtString::Reserve(n, keep);
    }
    std::vector<unsigned> requests;
};

TEST(StringTest, EveryGrowthGoesThroughReserve) {
    RecordingString s;
    s.Assign("abc");
    s.Append("de");
    s.AppendChar('f');
    s.Replace(0, 0, "XY", 2);
    s.Reset(20);
    EXPECT_EQ(s.requests, (std::vector<unsigned>{4, 6, 7, 9, 20}));

    // The converting assignments ask for n + 5 (2n + 2 from UTF-16), then
    // for steps of 10 over the current size.
    RecordingString converted;
    converted.AssignLatin1("\xE9\xE9\xE9\xE9\xE9\xE9", 6);
    converted.Free();
    converted.AssignCp1252("\x80\x80", 2);
    converted.Free();
    const char16_t euros[] = {0x20AC, 0x20AC};
    converted.AssignWide(euros, 2);
    EXPECT_EQ(converted.requests, (std::vector<unsigned>{11, 21, 7, 17, 6, 16}));
}

TEST(StringTest, ExhaustionThrowsAndKeepsAUsableString) {
    CZtString s("abc");
    {
        tabulon::heap::FailingAllocations fail;
        EXPECT_THROW(s.Append("defghijklmnop"), std::bad_alloc);
        EXPECT_THROW(s.GetWide(), std::bad_alloc);
        EXPECT_THROW(CZtString("new"), std::bad_alloc);
        EXPECT_THROW(CZtString(7), std::bad_alloc);
    }
    EXPECT_EQ(Bytes(s), "abc");
    EXPECT_EQ(s.GetSize(), 4u);
    EXPECT_EQ(std::u16string(s.GetWide()), u"abc");
    s.Assign("fine");
    EXPECT_EQ(Bytes(s), "fine");
}

}  // namespace
