// The main table, the header through the column-heading row, and the footer.
#include "interop/report_scanner.h"

#include "html/html_source.h"
#include "html/tag_iterator.h"
#include "interop/first_cell_probe.h"
#include "interop/scan_offset.h"
#include "text/zt_string.h"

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

bool CaptureHeader(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, CZtString& header) {
    if (!FindMainTable(iterator)) {
        return false;
    }
    const CZtString row("tr");
    // A row is judged by the first `td` after it, wherever that lies, so a row
    // of `th` cells takes its verdict from a later row.
    FirstCellProbe cells("class");
    for (;;) {
        if (!iterator.NextTagNamed(row)) {
            return false;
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
        return false;
    }
    // No end (kNoOffset) lies beyond every file, so the copy refuses it.
    return source.CopyRange(0, AsFileOffset(iterator.TagEndOffset()), header);
}

bool CaptureFooter(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, CZtString& footer) {
    // Normally just behind the heading row: where the search for rows begins.
    const unsigned back = ScanOffset(source, iterator);
    bool captured = false;
    if (FindMainTable(iterator) && iterator.NextTagNamed(CZtString("tbody")) &&
        iterator.FindClosingTag()) {
        captured =
            source.CopyRange(AsFileOffset(iterator.TagStartOffset()), source.GetSize() - 1, footer);
    }
    iterator.SetPosition(back);
    if (!captured) {
        footer.Clear();
    }
    return captured;
}
