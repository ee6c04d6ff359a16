/*
 * Checks the in-place edits of CZtString (trimming, removing, cutting, truncating, replacing) and
 * the substring operations. Both tables store their text through Raw, run a lambda on the string
 * and compare raw bytes, so NULs and ill-formed UTF-8 count as well. Offsets and lengths are in
 * bytes, apart from TruncateToChars, yet truncation and substrings must not split a well-formed
 * character.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "string_bytes.h"
#include "text/zt_string.h"

using text_test::Bytes;

namespace {

// Stores the bytes undecoded; Assign would convert text that is not UTF-8. AssignBytes treats a
// leading NUL as empty input, so a table text may hold a NUL only after its first byte.
CZtString Raw(const std::string& bytes) {
    CZtString s;
    s.AssignBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
    return s;
}

struct EditCase {
    const char* name;
    std::string before;
    std::function<bool(CZtString&)> edit;  // answers the operation's result, true when void
    std::string after;
    bool result;
};

// The result of a truncation tells whether the text got shorter: cutting "abc" at 3 answers false.
// A cut inside a character backs up to its start, so offset 3 in "a", euro sign, "b" leaves "a".
// CutAtLastBackslash drops the backslash too.
const EditCase kEdits[] = {
    {"trim both sides", "\t a b \xE3\x80\x80\r\n",
     [](CZtString& s) {
         s.Trim();
         return true;
     },
     "a b", true},
    {"trim spaces alone", "   ",
     [](CZtString& s) {
         s.Trim();
         return true;
     },
     "", true},
    {"trim nbsp and line separator", "\xC2\xA0x\xE2\x80\xA8",
     [](CZtString& s) {
         s.Trim();
         return true;
     },
     "x", true},
    {"trim keeps NEL and BOM", "\xC2\x85x\xEF\xBB\xBF",
     [](CZtString& s) {
         s.Trim();
         return true;
     },
     "\xC2\x85x\xEF\xBB\xBF", true},
    {"trim passes trailing ill-formed bytes", "a \xFF\xFF",
     [](CZtString& s) {
         // Ill-formed bytes at the end go only when white space precedes them; the next case, a
         // letter followed by 0xFF, stays whole.
         s.Trim();
         return true;
     },
     "a", true},
    {"trim keeps trailing ill-formed after a letter", "a\xFF",
     [](CZtString& s) {
         s.Trim();
         return true;
     },
     "a\xFF", true},
    {"trim stops leading at ill-formed", "\xFF a",
     [](CZtString& s) {
         s.Trim();
         return true;
     },
     "\xFF a", true},
    {"trimright set", "a/\\/",
     [](CZtString& s) {
         s.TrimRight("/\\");
         return true;
     },
     "a", true},
    {"trimright bytes one by one", "ab\xC3\xA9",
     [](CZtString& s) {
         // The set is matched byte by byte, so 0xA9 takes the second half of the two-byte
         // character and leaves 0xC3.
         s.TrimRight("\xA9");
         return true;
     },
     "ab\xC3", true},
    {"trimright null set", "a/",
     [](CZtString& s) {
         s.TrimRight(nullptr);
         return true;
     },
     "a/", true},
    {"removeall no rejoin", "aabb",
     [](CZtString& s) {
         // Removing the middle "ab" brings the outer 'a' and 'b' together, and that new pair is
         // not searched again.
         s.RemoveAll("ab");
         return true;
     },
     "ab", true},
    {"removeall repeats", "abab",
     [](CZtString& s) {
         s.RemoveAll("ab");
         return true;
     },
     "", true},
    {"removeall empty what", "abc",
     [](CZtString& s) {
         s.RemoveAll("");
         return true;
     },
     "abc", true},
    {"removeall scattered", "xaxbx",
     [](CZtString& s) {
         s.RemoveAll("x");
         return true;
     },
     "ab", true},
    {"cut at last backslash", "C:\\dir\\file", [](CZtString& s) { return s.CutAtLastBackslash(); },
     "C:\\dir", true},
    {"cut leading backslash", "\\x", [](CZtString& s) { return s.CutAtLastBackslash(); }, "", true},
    {"cut without backslash", "file", [](CZtString& s) { return s.CutAtLastBackslash(); }, "file",
     false},
    {"cut empty", "", [](CZtString& s) { return s.CutAtLastBackslash(); }, "", false},
    {"truncate inside first character", "\xC3\xA9", [](CZtString& s) { return s.TruncateAt(1); },
     "", true},
    {"truncate inside later character",
     "a\xE2\x82\xAC"
     "b",
     [](CZtString& s) { return s.TruncateAt(3); }, "a", true},
    {"truncate at length", "abc", [](CZtString& s) { return s.TruncateAt(3); }, "abc", false},
    {"truncate to chars",
     "a\xC3\xA9"
     "b",
     [](CZtString& s) { return s.TruncateToChars(2); }, "a\xC3\xA9", true},
    {"truncate to chars not below length", "abc", [](CZtString& s) { return s.TruncateToChars(3); },
     "abc", false},
    {"replace clamps", "abc",
     [](CZtString& s) {
         // Start 10 is clamped to the length 3 and nothing is left to remove, so this acts as an
         // append.
         s.Replace(10, 5, "x", 1);
         return true;
     },
     "abcx", true},
    {"replace grows", "abcdef",
     [](CZtString& s) {
         s.Replace(1, 2, "XYZ", 3);
         return true;
     },
     "aXYZdef", true},
    {"replace shrinks", "abcdef",
     [](CZtString& s) {
         s.Replace(1, 4, "", 0);
         return true;
     },
     "af", true},
    {"replace copies NULs", "ab",
     [](CZtString& s) {
         s.Replace(1, 0, "\0", 1);
         return true;
     },
     std::string("a\0b", 3), true},
    {"replace into nothing", "",
     [](CZtString& s) {
         // The empty string has no storage yet, so Replace has to create the first block.
         s.Replace(0, 0, "new", 3);
         return true;
     },
     "new", true},
};

TEST(StringEditTest, EditTable) {
    for (const auto& c : kEdits) {
        SCOPED_TRACE(c.name);
        CZtString s = Raw(c.before);
        EXPECT_EQ(c.edit(s), c.result);
        EXPECT_EQ(Bytes(s), c.after);
        // A string that never held text has no block, hence no terminator to look at.
        if (s.GetData() != nullptr) {
            EXPECT_EQ(s.GetData()[s.GetLength()], 0);
        }
    }
}

// The result "aXYZc" has 5 bytes, so 6 with the terminator, and no spare room is added.
TEST(StringEditTest, ReplaceReservesExactlyWhatItNeeds) {
    CZtString s("abc");
    s.Replace(1, 1, "XYZ", 3);
    EXPECT_EQ(s.GetSize(), 6u);
    s.Replace(0, 5, "q", 1);  // shrinking keeps the block
    EXPECT_EQ(Bytes(s), "q");
    EXPECT_EQ(s.GetSize(), 6u);
}

struct SubstringCase {
    std::string text;
    std::function<CZtString(const CZtString&)> take;
    std::string expected;
};

// A start inside a character moves forward to the next one, and the count runs from there: Mid(2,
// 3) on "a", euro sign, "b", e-acute moves from 2 to 4 and takes bytes 4 to 6. An end inside a
// character is widened to include it. A negative start counts as 0 with the count unchanged, so
// Mid(-3, 2) gives "ab".
const SubstringCase kSubstrings[] = {
    {"\xC3\xA9", [](const CZtString& s) { return s.Mid(1, 1); }, ""},  // start moves past it
    {"\xC3\xA9"
     "a",
     [](const CZtString& s) { return s.Mid(0, 1); }, "\xC3\xA9"},  // widened
    {"abc", [](const CZtString& s) { return s.Mid(-3, 2); }, "ab"},
    {"abc", [](const CZtString& s) { return s.Mid(1, 100); }, "bc"},
    {"abc", [](const CZtString& s) { return s.Mid(5, 1); }, ""},
    {"abc", [](const CZtString& s) { return s.Mid(1, -1); }, ""},
    {"a\xE2\x82\xAC"
     "b\xC3\xA9",
     [](const CZtString& s) { return s.Mid(2, 3); }, "b\xC3\xA9"},
    {"abc", [](const CZtString& s) { return s.Right(2); }, "bc"},
    {"abc", [](const CZtString& s) { return s.Right(-1); }, ""},
    {"abc", [](const CZtString& s) { return s.Right(10); }, "abc"},
    {"a\xC3\xA9", [](const CZtString& s) { return s.Right(2); }, "\xC3\xA9"},
    {std::string("ab\0cd", 5), [](const CZtString& s) { return s.Mid(1, 3); }, "b"},  // to the NUL
    {std::string("ab\0cd", 5), [](const CZtString& s) { return s.Mid(0, 5); },
     std::string("ab\0cd", 5)},  // the whole string is copied as it is
    {"dir\\name.txt",
     [](const CZtString& s) {
         CZtString out("stale");
         // With the flag true the count of 0 is ignored and everything from offset 4 is taken,
         // replacing the old content of the target.
         s.MidInto(out, 4, 0, true);
         return out;
     },
     "name.txt"},
};

TEST(StringEditTest, SubstringsKeepWholeCharacters) {
    for (const auto& c : kSubstrings) {
        SCOPED_TRACE(c.text);
        CZtString s = Raw(c.text);
        CZtString part = c.take(s);
        EXPECT_EQ(Bytes(part), c.expected);
        EXPECT_EQ(Bytes(s), c.text);
    }
}

// Source and target are the same object, so the text must survive until the part has been taken
// from it.
TEST(StringEditTest, MidIntoItself) {
    CZtString s("prefix-rest");
    s.MidInto(s, 7, 0, true);
    EXPECT_EQ(Bytes(s), "rest");
    s.MidInto(s, 1, 2, false);
    EXPECT_EQ(Bytes(s), "es");
}

}  // namespace
