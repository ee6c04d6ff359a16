// Row groups and the pages cut from them: rowspans read as atoi reads them,
// the row-group limit and the signed byte budget, the walk between groups,
// and the search for rows that goes on behind the main table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "report_scanner_fixture.h"

namespace tabulon_test::scanning {
namespace {

TEST(ReportScanner, RowspansTwoOneThreeGiveThreeGroups) {
    const std::string a = Group("a", 2);
    const std::string b = Group("b", 1);
    const std::string c = Group("c", 3);
    ScannerFixture report(kReportHead + a + "\n" + b + "\n" + c + "\n" + kReportTail);
    ASSERT_TRUE(report.Capture());
    const std::vector<Page> expected = {{1, a}, {1, b}, {1, c}, {0, ""}};
    EXPECT_EQ(report.AllPages(1, 1 << 20), expected);

    ScannerFixture whole(kReportHead + a + "\n" + b + "\n" + c + "\n" + kReportTail);
    ASSERT_TRUE(whole.Capture());
    const std::vector<Page> onePage = {{3, a + "\n" + b + "\n" + c}, {0, ""}};
    EXPECT_EQ(whole.AllPages(10, 1 << 20), onePage);
}

// ReadRowGroup on its own: from the group's tr to the closing tr of its last
// row, with the rowspan of the first td after the tr read as atoi reads it.
TEST(ReportScanner, RowGroupSpansWhatItsFirstCellsRowspanSays) {
    const std::string rows = "<tr><td>2</td></tr><tr><td>3</td></tr><tr><td>4</td></tr>";
    struct Case {
        std::string span;  // the first cell's attributes
        int rows;          // rows in the group; 0: no group
    };
    const Case cases[] = {
        {"rowspan=\"1\"", 1},
        {"rowspan=\"3\"", 3},
        {"ROWSPAN=2", 2},
        {"rowspan=\" 2x\"", 2},
        {"rowspan=\"+2\"", 2},
        {"rowspan=\"2.9\"", 2},
        {"rowspan=\"0\"", 0},
        {"rowspan=\"\"", 0},
        {"rowspan=\"-1\"", 0},
        {"rowspan=\"x2\"", 0},
        {"rowspan", 0},
        {"", 0},
        {"rowspan=5", 0},  // more rows than there are
        {"rowspan=\"99999999999\"", 0},
    };
    for (const Case& c : cases) {
        const std::string first = "<tr><td " + c.span + ">1</td></tr>";
        ScannerFixture report(first + rows);
        ASSERT_TRUE(report.it.NextTag());
        const bool read = ReadRowGroup(report.it);
        EXPECT_EQ(read, c.rows > 0) << c.span;
        if (read) {
            const std::string group = (first + rows).substr(0, first.size() + 19 * (c.rows - 1));
            EXPECT_EQ(report.it.TagEndOffset() + 1, static_cast<int>(group.size())) << c.span;
            EXPECT_EQ(report.it.m_tagKind, CZtHtmlTagIterator::kClosing);
        }
    }
}

TEST(ReportScanner, RowsWithoutAPositiveRowspanEndTheDataRows) {
    const std::string a = Group("a", 1);
    for (const std::string& bad : {Group("z", 1, "0"), Group("z", 1, ""), Group("z", 1, "n"),
                                   std::string("<tr><td>no span</td></tr>")}) {
        ScannerFixture report(kReportHead + a + bad + Group("b", 1) + kReportTail);
        ASSERT_TRUE(report.Capture());
        const std::vector<Page> expected = {{1, a}, {0, ""}};
        EXPECT_EQ(report.AllPages(10, 1 << 20), expected) << bad;
        EXPECT_EQ(report.Next(10, 1 << 20), (Page{0, ""}));  // and stays ended
    }
    // A last row that never closes: the pages end before its group.
    ScannerFixture open(kReportHead + a + "<tr><td rowspan=2>o</td></tr><tr><td>o2</td>");
    CZtString header;
    ASSERT_TRUE(CaptureHeader(open.Source(), open.it, header));
    const std::vector<Page> expected = {{1, a}, {0, ""}};
    EXPECT_EQ(open.AllPages(10, 1 << 20), expected);
}

TEST(ReportScanner, RowLimitOfTwoOverFiveGroups) {
    std::string body;
    std::vector<std::string> groups;
    for (const char* label : {"g1", "g2", "g3", "g4", "g5"}) {
        groups.push_back(Group(label, 1));
        body += groups.back();
    }
    ScannerFixture report(kReportHead + body + kReportTail);
    ASSERT_TRUE(report.Capture());
    const std::vector<Page> expected = {
        {2, groups[0] + groups[1]}, {2, groups[2] + groups[3]}, {1, groups[4]}, {0, ""}};
    EXPECT_EQ(report.AllPages(2, 1 << 20), expected);
}

// The distance from the first `<` to the last `>` is held against the budget:
// a page's rows take at most budget + 1 bytes, and a group that does not fit
// an empty page travels alone.
TEST(ReportScanner, BudgetBoundsThePageAndABigGroupTravelsAlone) {
    const std::string small1 = Group("s1", 1);
    const std::string small2 = Group("s2", 1);
    const std::string big = Group("big", 3);
    const std::string small3 = Group("s3", 1);
    const std::string bytes = kReportHead + small1 + small2 + big + small3 + kReportTail;
    const int two = static_cast<int>((small1 + small2).size());
    struct Case {
        int maxRows;
        int budget;
        std::vector<int> counts;
    };
    const Case cases[] = {
        {10, two - 1, {2, 1, 1, 0}},  // exactly budget + 1 bytes fit
        {10, two - 2, {1, 1, 1, 1, 0}},
        {10, 10, {1, 1, 1, 1, 0}},  // the big group alone, then the next
        {10, 0, {1, 1, 1, 1, 0}},
        {10, -5, {1, 1, 1, 1, 0}},
        {10, INT32_MIN, {1, 1, 1, 1, 0}},
        {0, 1 << 20, {1, 1, 1, 1, 0}},
        {-3, 1 << 20, {1, 1, 1, 1, 0}},
        {10, INT32_MAX, {4, 0}},
    };
    for (const Case& c : cases) {
        ScannerFixture report(bytes);
        ASSERT_TRUE(report.Capture());
        EXPECT_EQ(report.Counts(c.maxRows, c.budget), c.counts) << c.maxRows << "/" << c.budget;
    }
    ScannerFixture report(bytes);
    ASSERT_TRUE(report.Capture());
    const std::vector<Page> expected = {{2, small1 + small2}, {1, big}, {1, small3}, {0, ""}};
    EXPECT_EQ(report.AllPages(10, two + 5), expected);
}

// Between groups only tr and table tags matter: tables opened there must
// close before the main table's closing tag ends the rows, and the next page's
// search goes on behind the main table, where a tr with a positive rowspan
// starts a further group.
TEST(ReportScanner, WalkBetweenGroupsAndSearchBehindTheMainTable) {
    const std::string a = Group("a", 1);
    const std::string b = Group("b", 1);
    const std::string nested =
        "<tr><td rowspan=1><table><tr><td rowspan=9>in</td></tr></table></td></tr>";
    const std::string later = "<tr><td rowspan=\"1\">later</td></tr>";
    struct Case {
        std::string text;
        std::vector<Page> pages;
    };
    const Case cases[] = {
        // A nested table in a cell travels with its row.
        {kReportHead + a + nested + b + kReportTail, {{3, a + nested + b}, {0, ""}}},
        // Other tags between groups are passed over and kept.
        {kReportHead + a + "<p>x</p><!-- <tr> -->" + b + kReportTail,
         {{2, a + "<p>x</p><!-- <tr> -->" + b}, {0, ""}}},
        // A table between groups: the walk stops on its tr, which starts a
        // group; the walk after that group starts at depth 1 again, so the
        // table's closing tag ends the page, and the next begins with b.
        {kReportHead + a + "<table><tr><td rowspan=1>t</td></tr></table>" + b + kReportTail,
         {{2, a + "<table><tr><td rowspan=1>t</td></tr>"}, {1, b}, {0, ""}}},
        // A table opened and closed between groups does not end the rows.
        {kReportHead + a + "<table></table><table/>" + b + kReportTail,
         {{2, a + "<table></table><table/>" + b}, {0, ""}}},
        // The main table closes: the page ends; the next search finds the
        // later row in the footer.
        {kReportHead + a + kReportTail + "<table>" + later + "</table>",
         {{1, a}, {1, later}, {0, ""}}},
        {kReportHead + a + "</tbody></table>\n<div>" + later + later + "</div>",
         {{1, a}, {2, later + later}, {0, ""}}},
        // Upper-case closing tags count the same.
        {kReportHead + a + "</TBODY></TABLE>" + later, {{1, a}, {1, later}, {0, ""}}},
        // The tags run out right behind a group.
        {kReportHead + a, {{1, a}, {0, ""}}},
    };
    for (const Case& c : cases) {
        ScannerFixture report(c.text);
        CZtString header;
        ASSERT_TRUE(CaptureHeader(report.Source(), report.it, header)) << c.text;
        EXPECT_EQ(report.AllPages(10, 1 << 20), c.pages) << c.text;
    }
}

// A minified report, one line far longer than any read window: pages of
// whole groups at the offsets the groups have in the file.
TEST(ReportScanner, LongOneLineReportIsCutIntoItsGroups) {
    std::vector<std::string> groups;
    std::string body;
    for (int i = 0; body.size() < (1u << 20); ++i) {
        groups.push_back(Group("g" + std::to_string(i), 1 + i % 3));
        body += groups.back();
    }
    ScannerFixture report(kReportHead + body + kReportTail);
    ASSERT_EQ(report.Source().GetLineCount(), 1);
    ASSERT_TRUE(report.Capture());
    EXPECT_EQ(report.header, kReportHead);
    EXPECT_EQ(report.footer, kReportTail);
    const std::vector<Page> pages = report.AllPages(7, 1 << 30);
    ASSERT_EQ(pages.size(), (groups.size() + 6) / 7 + 1);
    for (size_t page = 0; page + 1 < pages.size(); ++page) {
        std::string expected;
        for (size_t g = page * 7; g < std::min(groups.size(), page * 7 + 7); ++g) {
            expected += groups[g];
        }
        ASSERT_EQ(pages[page].rows, expected) << "page " << page;
        ASSERT_EQ(pages[page].count,
                  static_cast<int>(std::min<size_t>(7, groups.size() - page * 7)));
    }
    EXPECT_EQ(pages.back(), (Page{0, ""}));
}

TEST(ReportScanner, NoGroupAtAllAnswersZero) {
    ScannerFixture report(kReportHead + kReportTail);
    ASSERT_TRUE(report.Capture());
    const std::vector<Page> expected = {{0, ""}};
    EXPECT_EQ(report.AllPages(10, 100), expected);
    // Asking again answers the same: nothing moved.
    EXPECT_EQ(report.Next(10, 100), (Page{0, ""}));
}

}  // namespace
}  // namespace tabulon_test::scanning
