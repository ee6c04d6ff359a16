// The main table, the header through the column-heading row, and the footer.
#include "interop/report_scanner.h"

#include "html/html_source.h"
#include "html/tag_iterator.h"
#include "interop/first_cell_probe.h"
#include "interop/scan_offset.h"
#include "text/zt_string.h"

using tabulon::interop::FirstCellProbe;

bool FindMainTable(CZtHtmlTagIterator& iterator) {
    iterator.SetPosition(0);
    const CZtString table("table");
    const CZtString id("id");
    // Closing table tags carry no attributes, so they fall through here.
    while (iterator.NextTagNamed(table)) {
        if (iterator.NextAttributeNamed(id) && iterator.m_attrValue.Compare("maintable") == 0) {
            return true;
        }
    }
    return false;
}

namespace {

bool Refuse(const char** reason, const char* text) {
    if (reason != nullptr) {
        *reason = text;
    }
    return false;
}

}  // namespace

bool CaptureHeader(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, CZtString& header,
                   const char** reason) {
    if (!FindMainTable(iterator)) {
        return Refuse(reason, kNoMainTable);
    }
    const CZtString row("tr");
    // A row is judged by the first `td` after it, wherever that lies, so a row
    // of `th` cells takes its verdict from a later row.
    FirstCellProbe cells("class");
    for (;;) {
        if (!iterator.NextTagNamed(row)) {
            return Refuse(reason, kNoHeadingRow);
        }
        if (iterator.m_tagKind != 1) {
            continue;
        }
        const CZtString* cellClass = cells.Look(iterator);
        if (cellClass != nullptr && cellClass->Compare("columnHeading") == 0) {
            break;
        }
    }
    if (!iterator.FindClosingTag()) {
        return Refuse(reason, kHeadingRowUnclosed);
    }
    // No end (kNoOffset) lies beyond every file, so the copy refuses it.
    return source.CopyRange(0, AsFileOffset(iterator.TagEndOffset()), header) ||
           Refuse(reason, kUnreadableRange);
}

bool CaptureFooter(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, CZtString& footer,
                   const char** reason) {
    // Normally just behind the heading row: where the search for rows begins.
    const unsigned back = ScanOffset(source, iterator);
    const char* missing = kNoMainTable;
    bool captured = false;
    if (FindMainTable(iterator)) {
        missing = kNoTableBody;
        if (iterator.NextTagNamed(CZtString("tbody"))) {
            missing = kTableBodyUnclosed;
            if (iterator.FindClosingTag()) {
                missing = kUnreadableRange;
                captured = source.CopyRange(AsFileOffset(iterator.TagStartOffset()),
                                            source.GetSize() - 1, footer);
            }
        }
    }
    iterator.SetPosition(back);
    if (!captured) {
        footer.Clear();
        return Refuse(reason, missing);
    }
    return true;
}
