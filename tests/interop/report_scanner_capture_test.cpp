// The main table, the header through the column-heading row and the footer
// from the table body's end, as exact byte ranges of the report.

#include <gtest/gtest.h>

#include <string>

#include "report_scanner_fixture.h"

namespace tabulon_test::scanning {
namespace {

TEST(ReportScanner, MainTableIsTheFirstTableWithIdExactlyMaintable) {
    struct Case {
        std::string text;
        int offset;  // of the table tag found; -1: none
    };
    const Case cases[] = {
        {"<html><table class=\"maintable\"><tr></tr></table>", -1},
        {"<html><table class=\"other\" id=\"maintable\">", 6},
        {"<html><table id=\"MainTable\">", -1},
        {"<html><table id=\"maintable \">", -1},
        {"<p id=\"maintable\"><TABLE ID=maintable>", 18},
        {"<a><table id=\"x\"></table><table id=\"maintable\"><table id=\"maintable\">", 25},
        {"<a><!-- <table id=\"maintable\"> --><table>", -1},
        // The search starts behind the byte at offset 0 (the rewind is a
        // SetPosition(0)): a table tag there is never seen, and neither is a
        // comment opened there.
        {"<table id=\"maintable\">", -1},
        {"<!-- <table id=\"maintable\"> -->", 5},
        {"", -1},
    };
    for (const Case& c : cases) {
        ScannerFixture report(c.text);
        const bool found = FindMainTable(report.it);
        EXPECT_EQ(found, c.offset >= 0) << c.text;
        if (found) {
            EXPECT_EQ(report.it.TagStartOffset(), c.offset) << c.text;
        }
    }
}

// The heading row is judged by the first `td` after it, which needs a class of
// exactly "columnHeading"; names are matched in any letter case.
TEST(ReportScanner, HeaderRunsThroughTheHeadingRowsClosingTag) {
    const std::string table = "<html>\n<table id=\"maintable\">\n";
    struct Case {
        std::string rows;    // after the table tag
        std::string header;  // "": CaptureHeader fails
    };
    const std::string heading = "<tr><td class=\"columnHeading\">H</td></tr>";
    const Case cases[] = {
        {heading + "\n<tr><td rowspan=1>x</td></tr>", table + heading},
        {"<TR><TD CLASS=\"columnHeading\">H</TD></TR>",
         table + "<TR><TD CLASS=\"columnHeading\">H</TD></TR>"},
        {"<tr><td class=\"columnheading\">H</td></tr>", ""},
        {"<tr><td class=\"columnHeading wide\">H</td></tr>", ""},
        {"<tr><td id=\"columnHeading\">H</td></tr>", ""},
        // The first td's class decides; a later cell of the row does not count.
        {"<tr><td>a</td><td class=\"columnHeading\">H</td></tr>", ""},
        // A row of th cells takes its verdict from the next row's td.
        {"<tr><th>A</th></tr><tr><td class=\"columnHeading\">H</td></tr>",
         table + "<tr><th>A</th></tr>"},
        // Closed by depth: a table nested in the heading row's cell.
        {"<tr><td class=\"columnHeading\"><table><tr><td>i</td></tr></table></td></tr>x",
         table + "<tr><td class=\"columnHeading\"><table><tr><td>i</td></tr></table></td></tr>"},
        // Closing and self-closing tr tags are not rows.
        {"</tr><tr/><td class=\"columnHeading\"></td><tr><td class=\"columnHeading\"></td></tr>",
         table + "</tr><tr/><td class=\"columnHeading\"></td><tr><td "
                 "class=\"columnHeading\"></td></tr>"},
        {"<tr><td class=\"columnHeading\">H</td>", ""},  // never closed
        {"", ""},
    };
    for (const Case& c : cases) {
        ScannerFixture report(table + c.rows);
        CZtString header("before");
        const bool captured = CaptureHeader(report.Source(), report.it, header);
        EXPECT_EQ(captured, !c.header.empty()) << c.rows;
        EXPECT_EQ(Bytes(header), captured ? c.header : "before") << c.rows;
        if (captured) {
            EXPECT_EQ(report.it.m_tagKind, CZtHtmlTagIterator::kClosing);
            EXPECT_EQ(report.it.TagEndOffset() + 1, static_cast<int>(c.header.size()));
        }
    }
    ScannerFixture noTable("<a><table id=\"other\"><tr><td class=\"columnHeading\"></td></tr>");
    CZtString header;
    EXPECT_FALSE(CaptureHeader(noTable.Source(), noTable.it, header));
}

// A run of rows without a single td after them: one look ahead settles them
// all, and the answer is the one a look from every row would give.
TEST(ReportScanner, HeaderOverManyRowsWithoutCells) {
    std::string rows;
    for (int i = 0; i < 20000; ++i) {
        rows += "<tr><th>h</th></tr>\n";
    }
    const std::string head = "<html><table id=\"maintable\">\n" + rows;
    struct Case {
        std::string after;   // after the rows
        std::string header;  // "": fails
    };
    const Case cases[] = {
        {"</table>", ""},
        // The first td after all the rows has the class: the first row is the
        // heading row.
        {"<tr><td class=\"columnHeading\"></td></tr>",
         "<html><table id=\"maintable\">\n<tr><th>h</th></tr>"},
        // The first td after them has another class; a later one is the
        // heading's.
        {"<tr><td class=\"x\"></td></tr><tr><td class=\"columnHeading\"></td></tr>",
         head + "<tr><td class=\"x\"></td></tr><tr><td class=\"columnHeading\"></td></tr>"},
    };
    for (const Case& c : cases) {
        ScannerFixture report(head + c.after);
        CZtString header;
        EXPECT_EQ(CaptureHeader(report.Source(), report.it, header), !c.header.empty());
        EXPECT_EQ(Bytes(header), c.header);
    }
}

TEST(ReportScanner, FooterRunsFromTheBodysBalancingCloseToTheEnd) {
    struct Case {
        std::string body;    // after the heading row
        std::string footer;  // "": fails
    };
    const Case cases[] = {
        {"<tbody><tr><td rowspan=1>x</td></tr></tbody></table>\n<p>end</p>",
         "</tbody></table>\n<p>end</p>"},
        {"<TBODY><tr><td rowspan=1>x</td></tr></TBODY></table>", "</TBODY></table>"},
        // A body nested in a cell is balanced by depth.
        {"<tbody><tr><td rowspan=1><table><tbody></tbody></table></td></tr>\n</tbody>tail",
         "</tbody>tail"},
        {"<tbody><tr><td rowspan=1>x</td></tr>", ""},   // never closed
        {"<tr><td rowspan=1>x</td></tr></table>", ""},  // no body at all
    };
    const std::string head =
        "<html><table id=\"maintable\"><tr><td class=\"columnHeading\">H</td></tr>\n";
    for (const Case& c : cases) {
        ScannerFixture report(head + c.body);
        CZtString header;
        ASSERT_TRUE(CaptureHeader(report.Source(), report.it, header));
        const unsigned before = ScanOffset(report.Source(), report.it);
        CZtString footer("stale");
        EXPECT_EQ(CaptureFooter(report.Source(), report.it, footer), !c.footer.empty()) << c.body;
        EXPECT_EQ(Bytes(footer), c.footer) << c.body;
        // Either way the iterator is back behind the heading row.
        EXPECT_EQ(ScanOffset(report.Source(), report.it), before) << c.body;
        EXPECT_EQ(before, head.size() - 2);  // the heading row's last `>`
    }
}

// With nothing between the pieces, header + every page's rows + footer give
// back the report byte for byte, whatever the page limits; with white space
// between them, the bytes behind the heading row and between groups are on
// no page, and those between groups of one page stay as they were.
TEST(ReportScanner, PiecesPutTogetherGiveBackTheReport) {
    const std::string bytes =
        kReportHead + Group("a", 2) + Group("b", 1) + Group("c", 3) + Group("d", 1) + kReportTail;
    struct Limits {
        int maxRows;
        int budget;
    };
    const Limits limits[] = {{100, 1 << 20}, {1, 1 << 20}, {2, 1 << 20}, {100, 0}, {3, 120}};
    for (const Limits& l : limits) {
        ScannerFixture report(bytes);
        ASSERT_TRUE(report.Capture());
        EXPECT_EQ(report.header, kReportHead);
        EXPECT_EQ(report.footer, kReportTail);
        std::string rebuilt = report.header;
        for (const Page& page : report.AllPages(l.maxRows, l.budget)) {
            rebuilt += page.rows;
        }
        rebuilt += report.footer;
        EXPECT_EQ(rebuilt, bytes) << l.maxRows << "/" << l.budget;
    }

    ScannerFixture spaced(kReportHead + "\n  " + Group("a", 1) + "\n<!-- c -->\n" + Group("b", 2) +
                          "\n" + kReportTail);
    ASSERT_TRUE(spaced.Capture());
    EXPECT_EQ(spaced.header, kReportHead);
    EXPECT_EQ(spaced.footer, kReportTail);
    const std::vector<Page> pages = spaced.AllPages(10, 1 << 20);
    const std::vector<Page> expected = {{2, Group("a", 1) + "\n<!-- c -->\n" + Group("b", 2)},
                                        {0, ""}};
    EXPECT_EQ(pages, expected);
}

}  // namespace
}  // namespace tabulon_test::scanning
