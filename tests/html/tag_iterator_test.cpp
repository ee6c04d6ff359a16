// The tag iterator: tags and their kinds, comments, quotes, attributes, the
// searches, positions and copies, and a comparison with a literal scanner.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "html/tag_iterator.h"
#include "reference_tag_scanner.h"
#include "source_fixture.h"
#include "text/encodings.h"

namespace tabulon_test {
namespace {

// A tag as the test sees it: kind, name and absolute offsets of its ends.
std::string Describe(const CZtHtmlTagIterator& it) {
    return std::to_string(it.m_tagKind) + ":" + it.m_tagName.GetText() + "@" +
           std::to_string(it.TagStartOffset()) + "-" + std::to_string(it.TagEndOffset());
}

std::vector<std::string> AllTags(const std::string& bytes) {
    SourceFixture fixture(bytes);
    CZtHtmlTagIterator it(fixture.source.get(), false);
    std::vector<std::string> tags;
    while (it.NextTag()) {
        tags.push_back(Describe(it));
    }
    return tags;
}

TEST(TagIterator, FindsTagsOfEachKind) {
    struct Case {
        std::string text;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {"<br/>", {"3:br@0-4"}},
        {"<br />", {"3:br@0-5"}},
        {"<br/ >", {"1:br@0-5"}},
        {"</td>", {"2:td@0-4"}},
        {"</>", {"2:@0-2"}},
        {"</a/>", {"2:a@0-4"}},
        {"<!DOCTYPE html>", {"1:!DOCTYPE@0-14"}},
        {"<?xml version=\"1.0\"?>", {"1:?xml@0-20"}},
        {"a < b and x<5 and <", {}},
        {"x<b>", {"1:b@1-3"}},
        {"<TD>", {"1:TD@0-3"}},
        {"<a title=\"x>y\">", {"1:a@0-14"}},
        {"<a title='say \"x>y\"'>", {"1:a@0-20"}},
        {"<a title=\"x\\\">y\">", {"1:a@0-16"}},             // an escaped quote does not close
        {"<p\tclass=x>t</p\n>", {"1:p@0-10", "0:p@12-15"}},  // `>` on the next line
        {"<!-- <td> -->", {}},
        {"<!---><b>", {"1:b@6-8"}},
        {"<!--><b>--><i>", {"1:i@11-13"}},
        {"<!-- a -- b --><c>", {"1:c@15-17"}},
        {"<!-x>", {"1:!-x@0-4"}},
        {"<a><b></b></a>", {"1:a@0-2", "1:b@3-5", "2:b@6-9", "2:a@10-13"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AllTags(c.text), c.tags) << c.text;
    }
}

TEST(TagIterator, CommentsAndTagsAcrossLines) {
    struct Case {
        std::string text;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        // A comment runs on over lines; its closer must stand within one line.
        {"<!-- one\n<td> two\n--><b>", {"1:b@21-23"}},
        {"<!-- one -\n-> <td>\n--> <i>", {"1:i@23-25"}},
        // A tag that does not end on its line is found with kind 0, its end on
        // the line's last byte; the scan goes on at the next line's start.
        {"<td\nclass=\"x\">", {"0:td@0-3"}},
        {"<a title=\"x\ny\"><b>", {"0:a@0-11", "1:b@15-17"}},
        // A name that does not end before its line does is left empty.
        {"<b><td", {"1:b@0-2", "0:@3-5"}},
        {"<b><t\"d x\n</b>", {"1:b@0-2", "0:@3-9", "2:b@10-13"}},
        // CR LF, lone CR and LF line ends.
        {"<a>\r\n<b>\r<c>\n", {"1:a@0-2", "1:b@5-7", "1:c@9-11"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AllTags(c.text), c.tags) << c.text;
    }
}

TEST(TagIterator, KindZeroTagHasNoAttributes) {
    SourceFixture fixture("<td\nclass=\"x\">");
    CZtHtmlTagIterator it(fixture.source.get(), false);
    ASSERT_TRUE(it.NextTag());
    EXPECT_EQ(it.m_tagKind, 0);
    EXPECT_EQ(it.m_tagEnd, 3);
    EXPECT_FALSE(it.NextAttribute());
    EXPECT_FALSE(it.NextTag());
}

std::vector<std::string> AllAttributes(const std::string& tag) {
    SourceFixture fixture(tag);
    CZtHtmlTagIterator it(fixture.source.get(), false);
    std::vector<std::string> found;
    if (!it.NextTag()) {
        return {"no tag"};
    }
    while (it.NextAttribute()) {
        found.push_back(std::string(it.m_attrName.GetText()) + "=[" +
                        std::string(it.m_attrValue.GetText(), it.m_attrValue.GetLength()) + "]" +
                        std::to_string(it.m_attrStart) + "-" + std::to_string(it.m_attrEnd));
    }
    return found;
}

TEST(TagIterator, ReportsAttributesThatHaveValues) {
    struct Case {
        std::string tag;
        std::vector<std::string> attributes;
    };
    const Case cases[] = {
        {"<td nowrap class=\"x\">", {"class=[x]11-19"}},
        {"<td class=>", {"class=[]4-9"}},
        {"<td class = 'a b' id=q>", {"class=[a b]4-16", "id=[q]18-21"}},
        {"<img src=a.png/>", {"src=[a.png/]5-14"}},
        {"<a title=\"x\\\"y\">", {"title=[x\\\"y]3-14"}},
        {"<a href=\"?a=1&amp;b=2\" c='\"'>", {"href=[?a=1&amp;b=2]3-21", "c=[\"]23-27"}},
        {"<a b c d=1 e>", {"d=[1]7-9"}},
        {"<a x=\"unclosed>", {}},
        {"<td class=\xE9t\xE9>", {"class=[\xE9t\xE9]4-12"}},
        {"</td x=1>", {"x=[1]5-7"}},
        {"<br/>", {}},
        {"<p>", {}},
        // A name that starts with a zero byte is stored empty; its bytes are
        // still the name, not attributes (the zero byte sits inside a full
        // read chunk, so the rest of the tag stays in the line).
        {std::string(240, 'x') + std::string("</\0=\"0\">", 8) + std::string(27, 'y') + "\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AllAttributes(c.tag), c.attributes) << c.tag;
    }
}

TEST(TagIterator, AttributesStartOverAfterTheLast) {
    SourceFixture fixture("<td id=a class=b>");
    CZtHtmlTagIterator it(fixture.source.get(), false);
    ASSERT_TRUE(it.NextTag());
    ASSERT_TRUE(it.NextAttributeNamed(CZtString("CLASS")));
    EXPECT_STREQ(it.m_attrValue.GetText(), "b");
    EXPECT_FALSE(it.NextAttribute());
    EXPECT_EQ(it.m_attrEnd, -1);
    ASSERT_TRUE(it.NextAttribute());
    EXPECT_STREQ(it.m_attrName.GetText(), "id");
    EXPECT_FALSE(it.NextAttributeNamed(CZtString("style")));
    ASSERT_TRUE(it.NextAttributeNamed(CZtString("Id")));
    EXPECT_STREQ(it.m_attrValue.GetText(), "a");
}

TEST(TagIterator, SearchesIgnoreLetterCaseAndBalanceByDepth) {
    SourceFixture fixture("<p><TD>x</td>\n<div><div/><div></div></div><Div></DIV>");
    CZtHtmlTagIterator it(fixture.source.get(), false);
    ASSERT_TRUE(it.NextTagNamed(CZtString("td")));
    EXPECT_EQ(Describe(it), "1:TD@3-6");
    ASSERT_TRUE(it.NextTagNamed(CZtString("TD")));
    EXPECT_EQ(Describe(it), "2:td@8-12");

    ASSERT_TRUE(it.NextTagNamed(CZtString("div")));
    ASSERT_TRUE(it.FindClosingTag());
    EXPECT_EQ(Describe(it), "2:div@36-41");
    // From a closing tag the depth starts at 1 all the same: `<Div>` raises
    // it, `</DIV>` brings it back, and the source ends first.
    EXPECT_FALSE(it.FindClosingTag());
    EXPECT_EQ(it.m_line, -1);
    ASSERT_TRUE(it.NextTagNamed(CZtString("p")));  // ran out: back to the top
    EXPECT_EQ(Describe(it), "1:p@0-2");
}

TEST(TagIterator, EmptyNameOfAnUnfinishedTagMatchesNoSearch) {
    SourceFixture fixture("<td><tr\n<td");
    CZtHtmlTagIterator it(fixture.source.get(), false);
    ASSERT_TRUE(it.NextTagNamed(CZtString("tr")));
    EXPECT_EQ(Describe(it), "0:tr@4-7");
    // `<td` at the end of the file: its name never ends, so it is not a td.
    EXPECT_FALSE(it.NextTagNamed(CZtString("td")));
}

TEST(TagIterator, SetPositionPlacesTheNextScan) {
    // Lines: "<a><b>\n" (0-6), "<c>\n" (7-10), "<d>" (11-13).
    const std::string text = "<a><b>\n<c>\n<d>";
    SourceFixture fixture(text);
    struct Case {
        unsigned offset;
        std::string next;  // the tag NextTag finds afterwards
    };
    const Case cases[] = {
        {0, "1:b@3-5"},  // the byte at the offset is not examined
        {2, "1:b@3-5"},   {3, "1:c@7-9"},
        {6, "1:c@7-9"},   {7, "1:c@7-9"},  // a line's first byte belongs to the line before
        {8, "1:d@11-13"}, {13, ""},        // the last byte: nothing after it
        {14, "1:a@0-2"},                   // past the end: from the top
    };
    for (const Case& c : cases) {
        CZtHtmlTagIterator it(fixture.source.get(), false);
        ASSERT_TRUE(it.NextTag());
        it.SetPosition(c.offset);
        EXPECT_EQ(it.m_tagStart, -1);
        EXPECT_EQ(it.TagStartOffset(), -1);
        EXPECT_EQ(it.NextTag() ? Describe(it) : "", c.next) << c.offset;
    }
    CZtHtmlTagIterator fresh(fixture.source.get(), false);
    ASSERT_TRUE(fresh.NextTag());
    EXPECT_EQ(Describe(fresh), "1:a@0-2");
}

TEST(TagIterator, CopiesShareTheSourceAndNeverOwnIt) {
    SourceFixture fixture("<tr>\n<td rowspan=2>x</td></tr>\n<tr>");
    auto* source = fixture.source.release();
    auto owner = std::make_unique<CZtHtmlTagIterator>(source, true);
    ASSERT_TRUE(owner->NextTagNamed(CZtString("tr")));
    {
        CZtHtmlTagIterator probe(*owner);
        EXPECT_EQ(probe.GetSource(), source);
        EXPECT_FALSE(probe.m_ownsSource);
        ASSERT_TRUE(probe.NextTagNamed(CZtString("td")));
        ASSERT_TRUE(probe.NextAttributeNamed(CZtString("rowspan")));
        EXPECT_STREQ(probe.m_attrValue.GetText(), "2");
        CZtHtmlTagIterator later(nullptr, false);
        later = probe;
        EXPECT_EQ(later.GetSource(), source);
        EXPECT_FALSE(later.m_ownsSource);
        ASSERT_TRUE(later.NextTag());
        EXPECT_EQ(Describe(later), "2:td@20-24");
    }  // the copies go; the source stays
    EXPECT_EQ(Describe(*owner), "1:tr@0-3");
    ASSERT_TRUE(owner->FindClosingTag());
    EXPECT_EQ(Describe(*owner), "2:tr@25-29");
    // Assigning a copy of itself keeps the owner owning.
    CZtHtmlTagIterator copy(*owner);
    *owner = copy;
    EXPECT_TRUE(owner->m_ownsSource);
    owner.reset();  // deletes the source exactly once (the sanitizer build checks)
}

TEST(TagIterator, WithoutSourceOrTagNothingMoves) {
    CZtHtmlTagIterator none(nullptr, false);
    EXPECT_FALSE(none.NextTag());
    EXPECT_FALSE(none.NextAttribute());
    none.SetPosition(3);
    EXPECT_EQ(none.m_line, -1);
    EXPECT_EQ(none.TagStartOffset(), -1);

    SourceFixture fixture("<a href=x>");
    CZtHtmlTagIterator it(fixture.source.get(), false);
    EXPECT_FALSE(it.NextAttribute());
    EXPECT_EQ(it.TagEndOffset(), -1);
    // Garbage in the public fields does not take the scan outside the line.
    ASSERT_TRUE(it.NextTag());
    it.m_tagEnd = 1000;
    it.m_attrEnd = -7;
    EXPECT_FALSE(it.NextAttribute());
    it.m_attrEnd = -1;
    ASSERT_TRUE(it.NextAttribute());
    EXPECT_STREQ(it.m_attrValue.GetText(), "x");
}

// Inputs made of the pieces the rules care about, scanned by the iterator
// and by the literal reference: same tags, same attributes, in two rounds
// (after running out the iterator starts from the top), and the same tag
// after SetPosition to every offset.
std::string RandomMarkup(std::mt19937& random, int pieces) {
    static const char* const kPieces[] = {
        "<td",        "<TD",     "</tr>", "<br/>", "<br/ >", " class=\"x\"",
        " rowspan=2", " nowrap", "=",     "'",     "\"",     "\\",
        ">",          "/",       " ",     "\t",    "\n",     "\r\n",
        "\r",         "<",       "<!--",  "-->",   "-",      "<!",
        "<?x",        "a",       "\xE9",  "\x93",  "<!--->", "<!-->",
        "x<5",        " id= ",   "=>",
    };
    std::uniform_int_distribution<size_t> pick(0, sizeof kPieces / sizeof kPieces[0] - 1);
    std::string text;
    for (int i = 0; i < pieces; ++i) {
        text += kPieces[pick(random)];
    }
    return text;
}

std::vector<std::string> LinesOf(const std::string& text, const SourceFixture& fixture) {
    std::vector<std::string> lines;
    for (const auto& entry : TableOf(*fixture.source)) {
        lines.push_back(text.substr(entry.start, entry.end - entry.start));
    }
    return lines;
}

TEST(TagIterator, AgreesWithLiteralScannerOnGeneratedMarkup) {
    std::mt19937 random(4242);
    for (int round = 0; round < 150; ++round) {
        const std::string text = RandomMarkup(random, 10 + round * 2);
        SCOPED_TRACE(text);
        SourceFixture fixture(text);
        const std::vector<std::string> lines = LinesOf(text, fixture);
        ReferenceTagScanner reference(lines);
        CZtHtmlTagIterator it(fixture.source.get(), false);
        for (int pass = 0; pass < 2; ++pass) {
            ReferenceTag tag;
            for (;;) {
                const bool expected = reference.Next(tag);
                ASSERT_EQ(it.NextTag(), expected);
                if (!expected) {
                    break;
                }
                ASSERT_EQ(it.m_line, tag.line);
                ASSERT_EQ(it.m_tagStart, tag.start);
                ASSERT_EQ(it.m_tagEnd, tag.end);
                ASSERT_EQ(it.m_tagKind, tag.kind);
                ASSERT_EQ(std::string(it.m_tagName.GetText(), it.m_tagName.GetLength()), tag.name);
                for (const ReferenceAttribute& attribute : reference.Attributes(tag)) {
                    ASSERT_TRUE(it.NextAttribute()) << attribute.name;
                    ASSERT_EQ(std::string(it.m_attrName.GetText()), attribute.name);
                    ASSERT_EQ(std::string(it.m_attrValue.GetText(), it.m_attrValue.GetLength()),
                              attribute.value);
                    ASSERT_EQ(it.m_attrStart, attribute.start);
                    ASSERT_EQ(it.m_attrEnd, attribute.end);
                }
                ASSERT_FALSE(it.NextAttribute());
            }
        }
    }
}

// The searches as the literal scanner answers them: tag after tag, the name
// compared ignoring case; m_tagName keeps the last name passed, also when a
// search runs out.
struct ReferenceSearch {
    ReferenceTagScanner scanner;
    ReferenceTag tag;
    std::string lastName;
    bool onTag = false;

    bool Named(const std::string& name) {
        CZtString wanted;
        wanted.AssignBytes(name.data(), static_cast<unsigned>(name.size()));
        while ((onTag = scanner.Next(tag))) {
            lastName = tag.name;
            CZtString seen;
            seen.AssignBytes(lastName.data(), static_cast<unsigned>(lastName.size()));
            if (seen.CompareNoCase(wanted) == 0) {
                return true;
            }
        }
        return false;
    }
    bool Closing() {
        const std::string name = lastName;
        int depth = 1;
        while (Named(name)) {
            if (tag.kind == 1) {
                ++depth;
            } else if (tag.kind == 2 && --depth == 0) {
                return true;
            }
        }
        return false;
    }
};

// Searches pass over lines that cannot hold the name, which relies on no
// character beyond ASCII folding onto an ASCII letter other than i and k.
TEST(TagIterator, OnlyTwoCharactersFoldOntoAscii) {
    std::vector<unsigned> ontoAscii;
    for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
        if (FoldCase(static_cast<unsigned short>(unit)) < 0x80) {
            ontoAscii.push_back(unit);
        }
    }
    EXPECT_EQ(ontoAscii, (std::vector<unsigned>{0x0130, 0x212A}));
    EXPECT_EQ(FoldCase(0x0130), 'i');
    EXPECT_EQ(FoldCase(0x212A), 'k');
}

TEST(TagIterator, SearchesReadALineThatOpensACommentNearItsEnd) {
    // The `!` of the comment stands after the first 32 bytes of a line shorter
    // than 32 bytes + the name: the line must still be read, so the tag on the
    // next line is inside the comment.
    const std::string text = "<colgroup>\n<p>" + std::string(28, 'x') + "<!--\n<colgroup>\n";
    SourceFixture fixture(text);
    CZtHtmlTagIterator it(fixture.source.get(), false);
    ASSERT_TRUE(it.NextTag());
    EXPECT_FALSE(it.NextTagNamed(CZtString("colgroup")));
    EXPECT_STREQ(it.m_tagName.GetText(), "p");
}

TEST(TagIterator, SearchesAgreeWithLiteralScanner) {
    // Names in other cases, names that only fold onto ASCII (U+0130, the
    // Kelvin sign), names cut by a zero byte or the line's end, beside the
    // pieces of the generated markup.
    static const char* const kNames[] = {
        "<tr>",        "</TR>",  "<Td ",           "</td>",    "<ti>",       "<TI>",
        "<t\xC4\xB0>", "<K>",    "<\xE2\x84\xAA>", "<k/>",     "<tr",        "<td\n",
        "</>",         "<t\xC3", "<tbody>\n",      "</TBody>", "<tbodyx>",   "\n<TBODY\n",
        "x\n",         "<!--\n", "-->\n",          "\n",       "a=\"<tr>\"", "\n\n",
    };
    static const char* const kSearched[] = {"td", "TR",    "",      "k",     "t\xC4\xB0", "TI",
                                            "br", "t\xC3", "tbody", "TBODY", "tr",        "tbodyx"};
    std::mt19937 random(777);
    std::uniform_int_distribution<size_t> pickName(0, std::size(kNames) - 1);
    std::uniform_int_distribution<size_t> pickSearch(0, std::size(kSearched) - 1);
    std::uniform_int_distribution<int> pickOperation(0, 5);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (int i = 0; i < 12; ++i) {
            text += RandomMarkup(random, 2) + kNames[pickName(random)];
        }
        if (round % 5 == 0) {
            text.insert(text.size() / 2, std::string(" \0<td\0x> ", 9));
        }
        SCOPED_TRACE(testing::PrintToString(text));
        SourceFixture fixture(text);
        ReferenceSearch reference{ReferenceTagScanner(LinesOf(text, fixture)), {}, {}, false};
        CZtHtmlTagIterator it(fixture.source.get(), false);
        for (int step = 0; step < 40; ++step) {
            const int operation = pickOperation(random);
            bool expected = false;
            bool got = false;
            if (operation == 0) {
                expected = reference.Closing();
                got = it.FindClosingTag();
            } else if (operation == 1) {
                expected = reference.Named(reference.onTag ? reference.tag.name : "td");
                got = it.NextTagNamed(CZtString(it.m_line >= 0 ? it.m_tagName : CZtString("td")));
            } else {
                const std::string name = kSearched[pickSearch(random)];
                expected = reference.Named(name);
                CZtString wanted;  // as the bytes are: t C3 is no UTF-8
                wanted.AssignBytes(name.data(), static_cast<unsigned>(name.size()));
                got = it.NextTagNamed(wanted);
            }
            SCOPED_TRACE(testing::Message() << "step " << step << " operation " << operation);
            ASSERT_EQ(got, expected);
            ASSERT_EQ(std::string(it.m_tagName.GetText(), it.m_tagName.GetLength()),
                      reference.lastName);
            if (expected) {
                ASSERT_EQ(it.m_line, reference.tag.line);
                ASSERT_EQ(it.m_tagStart, reference.tag.start);
                ASSERT_EQ(it.m_tagEnd, reference.tag.end);
                ASSERT_EQ(it.m_tagKind, reference.tag.kind);
            } else {
                ASSERT_EQ(it.m_line, -1);
                ASSERT_EQ(it.m_tagEnd, -1);
                ASSERT_EQ(it.m_tagKind, 0);
            }
        }
    }
}

// Long lines, where a search looks at blocks of bytes before reading tags: the
// tag sought, a comment opener or a closing tag at every place relative to
// the blocks' edges; a later tag of that name shows a line passed wrongly.
TEST(TagIterator, SearchesFindTagsAtEveryPlaceInLongLines) {
    const std::string pieces[] = {"<tbody>", "</TBODY >", "<!--\n<tbody>-->\n<tbody/>",
                                  "<a b='<tbody>'>\n<TBody>"};
    for (const std::string& piece : pieces) {
        for (size_t before = 0; before < 80; ++before) {
            const std::string text = "<p>\n" + std::string(before, 'x') + piece +
                                     std::string(before % 7, 'y') + "\n<tbody>";
            SCOPED_TRACE(testing::PrintToString(text));
            SourceFixture fixture(text);
            ReferenceSearch reference{ReferenceTagScanner(LinesOf(text, fixture)), {}, {}, false};
            CZtHtmlTagIterator it(fixture.source.get(), false);
            for (int round = 0; round < 3; ++round) {
                const bool expected = reference.Named("tbody");
                ASSERT_EQ(it.NextTagNamed(CZtString("tbody")), expected);
                ASSERT_EQ(std::string(it.m_tagName.GetText()), reference.lastName);
                if (expected) {
                    ASSERT_EQ(it.m_line, reference.tag.line);
                    ASSERT_EQ(it.m_tagStart, reference.tag.start);
                    ASSERT_EQ(it.m_tagKind, reference.tag.kind);
                }
            }
        }
    }
}

TEST(TagIterator, SetPositionAgreesWithLiteralScanner) {
    std::mt19937 random(99);
    for (int round = 0; round < 20; ++round) {
        const std::string text = RandomMarkup(random, 40);
        SCOPED_TRACE(text);
        SourceFixture fixture(text);
        const std::vector<std::string> lines = LinesOf(text, fixture);
        const auto table = TableOf(*fixture.source);
        for (unsigned offset = 0; offset <= text.size(); ++offset) {
            // The reference's place: the first line whose range holds the
            // offset, bounds inclusive; nothing examined up to the offset.
            ReferenceTagScanner reference(lines);
            for (size_t i = 0; i < table.size() && offset < text.size(); ++i) {
                if (table[i].start <= offset && offset <= table[i].end) {
                    reference.Place(static_cast<int>(i), static_cast<int>(offset - table[i].start));
                    break;
                }
            }
            ReferenceTag tag;
            CZtHtmlTagIterator it(fixture.source.get(), false);
            it.SetPosition(offset);
            const bool expected = reference.Next(tag);
            ASSERT_EQ(it.NextTag(), expected) << offset;
            if (expected) {
                ASSERT_EQ(it.m_line, tag.line) << offset;
                ASSERT_EQ(it.m_tagStart, tag.start) << offset;
            }
        }
    }
}

// A report on one long line: every tag found, in order, with its offsets.
TEST(TagIterator, LongSingleLineIsWalkedWhole) {
    std::string text;
    const int kRows = 20000;
    for (int row = 0; row < kRows; ++row) {
        text += "<tr><td rowspan=\"1\">" + std::to_string(row) + "</td></tr>";
    }
    SourceFixture fixture(text);
    ASSERT_EQ(fixture.source->GetLineCount(), 1);
    CZtHtmlTagIterator it(fixture.source.get(), false);
    size_t expectedStart = 0;
    for (int row = 0; row < kRows; ++row) {
        ASSERT_TRUE(it.NextTagNamed(CZtString("tr")));
        ASSERT_EQ(it.TagStartOffset(), static_cast<int>(expectedStart));
        CZtHtmlTagIterator probe(it);
        ASSERT_TRUE(probe.NextTagNamed(CZtString("td")));
        ASSERT_TRUE(probe.NextAttributeNamed(CZtString("rowspan")));
        ASSERT_TRUE(it.FindClosingTag());
        expectedStart = static_cast<size_t>(it.TagEndOffset()) + 1;
    }
    EXPECT_EQ(expectedStart, text.size());
    EXPECT_FALSE(it.NextTag());
}

// Lines a search for a name passes unread: a closing tag or a comment opener
// far down a run of such lines is found exactly where reading every tag
// finds it (a comment opener missed would make the closer inside the
// comment count).
TEST(TagIterator, LinesPassedUnreadEndWhereReadingEveryTagEnds) {
    constexpr size_t kPiece = 256 * 1024;
    const std::string head = "<tbody>\n<td>a</td>\n";  // the search passes from the third line
    for (const std::string& closer :
         {std::string("</tbody>"), std::string("<!--\nx</tbody>\n-->\n</tBody>")}) {
        for (size_t before = 0; before <= 9; ++before) {
            SCOPED_TRACE(closer + " " + std::to_string(before) + " bytes before the edge");
            std::string text = head;
            const size_t at = head.size() + kPiece - before;  // where the closer's `<` goes
            while (text.size() + 11 + 40 < at) {
                text += "<td>b</td>\n";
            }
            text += std::string(at - text.size() - 1, 'x') + "\n";
            text += closer + "\n<td>c</td>\n";
            std::vector<std::string> found;
            SourceFixture fixture(text);
            CZtHtmlTagIterator it(fixture.source.get(), false);
            ASSERT_TRUE(it.NextTagNamed(CZtString("tbody")));
            ASSERT_TRUE(it.FindClosingTag());
            found.push_back(Describe(it));
            const size_t closing = text.find("/tBody") != std::string::npos ? text.find("</tBody>")
                                                                            : text.find("</tbody>");
            EXPECT_EQ(found[0], "2:" + std::string(text, closing + 2, 5) + "@" +
                                    std::to_string(closing) + "-" + std::to_string(closing + 7));
        }
    }
}

}  // namespace
}  // namespace tabulon_test
