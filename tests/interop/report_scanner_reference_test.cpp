// The scanner against a literal one that looks ahead from every row afresh:
// remembering the first cell after a row must never change an answer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "interop/first_cell_probe.h"
#include "report_scanner_fixture.h"

namespace tabulon_test::scanning {
namespace {

using tabulon::interop::FirstCellProbe;

// The value of `attribute` on the first td after the row `it` stands on,
// looked for from that row with a copy of the iterator.
bool LookAhead(const CZtHtmlTagIterator& it, const char* attribute, std::string& value) {
    // Working on a copy leaves `it` on its row, so the caller can still close that row. The td
    // found may belong to a later row, and if it lacks the attribute the answer is false: no
    // second td is tried.
    CZtHtmlTagIterator probe(it);
    if (!probe.NextTagNamed(CZtString("td")) || !probe.NextAttributeNamed(CZtString(attribute))) {
        return false;
    }
    value = Bytes(probe.m_attrValue);
    return true;
}

bool LiteralCaptureHeader(CZtFileHtmlSource& source, CZtHtmlTagIterator& it, CZtString& header) {
    if (!FindMainTable(it)) {
        return false;
    }
    for (;;) {
        if (!it.NextTagNamed(CZtString("tr"))) {
            return false;
        }
        std::string cellClass;
        // Kind 1 is an opening tag, so `</tr>` and `<tr/>` are passed over before any look ahead.
        if (it.m_tagKind == 1 && LookAhead(it, "class", cellClass) &&
            cellClass == "columnHeading") {
            break;
        }
    }
    if (!it.FindClosingTag()) {
        return false;
    }
    // The end offset is that of the closing `>` itself and the copied range includes it: a header
    // of 40 bytes is copied as 0 to 39.
    const int end = it.TagEndOffset();
    return source.CopyRange(0, static_cast<unsigned>(end), header);
}

// Expects `it` on the group's first tr and leaves it on the closing tag of the last row. On false
// it may stand anywhere further on, so the caller has to reposition it.
bool LiteralReadRowGroup(CZtHtmlTagIterator& it) {
    std::string span;
    if (!LookAhead(it, "rowspan", span) || span.empty()) {
        return false;
    }
    // `atoi` gives 0 for text without leading digits, so such a span is refused just like "0" or a
    // negative one.
    const int rows = std::atoi(span.c_str());
    if (rows <= 0 || !it.FindClosingTag()) {
        return false;
    }
    // The first row is already closed, so a rowspan of 3 takes two more. Closing each row before
    // looking for the next keeps rows of nested tables out of the count.
    for (int i = 1; i < rows; ++i) {
        if (!it.NextTagNamed(CZtString("tr")) || !it.FindClosingTag()) {
            return false;
        }
    }
    return true;
}

// Returns the number of groups taken, 0 with the position restored when there is none, or -1 when
// the copy fails.
int LiteralReadPageRows(CZtFileHtmlSource& source, CZtHtmlTagIterator& it, int maxRows, int budget,
                        CZtString& rows) {
    const unsigned back = ScanOffset(source, it);
    if (!it.NextTagNamed(CZtString("tr"))) {
        it.SetPosition(back);
        return 0;
    }
    const int rowsStart = it.TagStartOffset();
    int rowsEnd = rowsStart;
    int count = 0;
    bool more = true;
    while (more && LiteralReadRowGroup(it)) {
        const int groupEnd = it.TagEndOffset();
        // With rows starting at 100, a 40-byte group ends at 139 and counts as 39 against the
        // budget. A group over either limit is left for the next page, unless it is the first:
        // that one is taken alone, so even a limit of 0 or -1 makes progress.
        if (groupEnd - rowsStart > budget || count >= maxRows) {
            if (count == 0) {
                count = 1;
                rowsEnd = groupEnd;
            }
            break;
        }
        ++count;
        rowsEnd = groupEnd;
        more = false;
        // Depth 1 stands for the table holding the rows. A nested table raises it to 2, and the
        // close that brings it to 0 ends the page, so a tr behind the table does not extend it.
        for (int depth = 1; it.NextTag();) {
            if (it.m_tagName.CompareNoCase(CZtString("tr")) == 0) {
                more = true;
                break;
            }
            if (it.m_tagName.CompareNoCase(CZtString("table")) == 0) {
                depth += it.m_tagKind == 1 ? 1 : it.m_tagKind == 2 ? -1 : 0;
                if (depth == 0) {
                    break;
                }
            }
        }
    }
    if (count == 0) {
        it.SetPosition(back);
        return 0;
    }
    const bool copied =
        source.CopyRange(static_cast<unsigned>(rowsStart), static_cast<unsigned>(rowsEnd), rows);
    // The search for another group has moved the iterator on, perhaps through a group that was not
    // taken. Going back to the last `>` taken lets the next call find that group again.
    it.SetPosition(static_cast<unsigned>(rowsEnd));
    if (!copied) {
        rows.Clear();
        return -1;
    }
    return count;
}

TEST(ReportScanner, AgreesWithALiteralScannerOnGeneratedReports) {
    std::mt19937 random(4242);
    const int kMaxRows[] = {-1, 0, 1, 2, 3, 1000};
    const int kBudgets[] = {-1, 0, 40, 120, 400, 1 << 30};
    int headers = 0;
    int pages = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string bytes = RandomMatrixReport(random);
        // The two indexes run through all 36 pairs of limits every 36 rounds: round 8 takes
        // maxRows 1 and budget 0.
        const int maxRows = kMaxRows[round % 6];
        const int budget = kBudgets[(round / 6) % 6];
        SCOPED_TRACE(bytes + " maxRows " + std::to_string(maxRows) + " budget " +
                     std::to_string(budget));
        ScannerFixture fast(bytes);
        ScannerFixture literal(bytes);
        // The conversion's form: one look-ahead kept for every page of the cut.
        ScannerFixture kept(bytes);
        FirstCellProbe cells("rowspan");
        CZtString fastHeader;
        CZtString literalHeader;
        const bool captured = CaptureHeader(fast.Source(), fast.it, fastHeader);
        ASSERT_EQ(captured, LiteralCaptureHeader(literal.Source(), literal.it, literalHeader));
        ASSERT_EQ(Bytes(fastHeader), Bytes(literalHeader));
        if (!captured) {
            continue;
        }
        ++headers;
        // Equal text is not enough: the next page is read from this position, so a difference here
        // would surface only later.
        ASSERT_EQ(ScanOffset(fast.Source(), fast.it), ScanOffset(literal.Source(), literal.it));
        CZtString keptHeader;
        ASSERT_TRUE(CaptureHeader(kept.Source(), kept.it, keptHeader));
        // The bound ends the round even if a scanner never answers 0 or -1.
        for (int page = 0; page < 1000; ++page) {
            CZtString fastRows;
            CZtString literalRows;
            const int count = ReadPageRows(fast.Source(), fast.it, maxRows, budget, fastRows);
            ASSERT_EQ(count, LiteralReadPageRows(literal.Source(), literal.it, maxRows, budget,
                                                 literalRows))
                << "page " << page;
            ASSERT_EQ(Bytes(fastRows), Bytes(literalRows)) << "page " << page;
            ASSERT_EQ(ScanOffset(fast.Source(), fast.it), ScanOffset(literal.Source(), literal.it));
            CZtString keptRows;
            ASSERT_EQ(ReadPageRows(kept.Source(), kept.it, maxRows, budget, keptRows, cells), count)
                << "page " << page;
            ASSERT_EQ(Bytes(keptRows), Bytes(literalRows)) << "page " << page;
            ASSERT_EQ(ScanOffset(kept.Source(), kept.it), ScanOffset(literal.Source(), literal.it));
            if (count <= 0) {
                break;
            }
            ++pages;
        }
    }
    // The generator must reach the paths compared, not only the failures.
    EXPECT_GT(headers, 300) << pages;
    EXPECT_GT(pages, 1000) << headers;
}

}  // namespace
}  // namespace tabulon_test::scanning
