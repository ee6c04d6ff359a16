// Row groups of the table body and the pages cut from them.
#include <climits>
#include <cstdint>

#include "html/html_source.h"
#include "html/tag_iterator.h"
#include "interop/first_cell_probe.h"
#include "interop/report_scanner.h"
#include "interop/scan_offset.h"
#include "text/zt_string.h"

using tabulon::interop::FirstCellProbe;

namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int LeadingInt(const char* text) {
    while (IsCSpace(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value <= INT_MAX) {
            value = value * 10 + (*text - '0');
        }
    }
    if (negative) {
        return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    }
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

namespace {

// The names the walk over the rows compares with, made once per page.
struct RowNames {
    CZtString row{"tr"};
    CZtString table{"table"};
};

bool ReadGroup(CZtHtmlTagIterator& iterator, FirstCellProbe& cells, const RowNames& names) {
    const CZtString* span = cells.Look(iterator);
    if (span == nullptr || span->GetLength() == 0) {
        return false;
    }
    const int rowCount = LeadingInt(span->GetText());
    if (rowCount <= 0) {
        return false;
    }
    if (!iterator.FindClosingTag()) {
        return false;
    }
    for (int i = 1; i < rowCount; ++i) {
        if (!iterator.NextTagNamed(names.row) || !iterator.FindClosingTag()) {
            return false;
        }
    }
    return true;
}

// Walks the tags after a group: true when it stops on a `tr` (another group may
// start there), false once the main table closes or the tags run out. Tables
// opened between groups must close again before the main one can.
bool StepToNextRow(CZtHtmlTagIterator& iterator, const RowNames& names) {
    int depth = 1;
    while (iterator.NextTag()) {
        if (iterator.m_tagName.CompareNoCase(names.row) == 0) {
            return true;
        }
        if (iterator.m_tagName.CompareNoCase(names.table) == 0) {
            if (iterator.m_tagKind == 1) {
                ++depth;
            } else if (iterator.m_tagKind == 2 && --depth == 0) {
                return false;
            }
        }
    }
    return false;
}

}  // namespace

bool ReadRowGroup(CZtHtmlTagIterator& iterator) {
    FirstCellProbe cells("rowspan");
    return ReadGroup(iterator, cells, RowNames{});
}

int ReadPageRows(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, int maxRows, int budget,
                 CZtString& rows) {
    FirstCellProbe cells("rowspan");
    return ReadPageRows(source, iterator, maxRows, budget, rows, cells);
}

int ReadPageRowRange(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, int maxRows,
                     int budget, FirstCellProbe& cells, unsigned& from, unsigned& to) {
    const unsigned back = ScanOffset(source, iterator);
    const RowNames names;
    // This search does not stop at the main table's end: a later `tr` with a
    // positive rowspan starts a further group.
    if (!iterator.NextTagNamed(names.row)) {
        iterator.SetPosition(back);
        return 0;
    }
    const unsigned rowsStart = AsFileOffset(iterator.TagStartOffset());
    unsigned rowsEnd = rowsStart;
    int count = 0;
    while (ReadGroup(iterator, cells, names)) {
        const unsigned groupEnd = AsFileOffset(iterator.TagEndOffset());
        // The distance in 64 bits, so that neither offsets past 2 GiB nor a
        // span wider than the int range turn it negative.
        const bool overBudget =
            static_cast<int64_t>(groupEnd) - static_cast<int64_t>(rowsStart) > budget;
        if (overBudget || count >= maxRows) {
            // A group is never split: one that is too large alone gets a page of
            // its own; otherwise it is read again for the next page.
            if (count == 0) {
                count = 1;
                rowsEnd = groupEnd;
            }
            break;
        }
        ++count;
        rowsEnd = groupEnd;
        if (!StepToNextRow(iterator, names)) {
            break;
        }
    }
    if (count == 0) {
        // No group starts here; leave the iterator where it was so that asking
        // again answers the same.
        iterator.SetPosition(back);
        return 0;
    }
    iterator.SetPosition(rowsEnd);
    // The bounds CopyRange would refuse.
    const unsigned size = source.GetSize();
    if (!(rowsStart < size && rowsEnd >= rowsStart && rowsEnd < size)) {
        return -1;
    }
    from = rowsStart;
    to = rowsEnd;
    return count;
}

int ReadPageRows(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, int maxRows, int budget,
                 CZtString& rows, FirstCellProbe& cells) {
    unsigned from = 0;
    unsigned to = 0;
    const int count = ReadPageRowRange(source, iterator, maxRows, budget, cells, from, to);
    if (count > 0 && !source.CopyRange(from, to, rows)) {
        rows.Clear();
        return -1;
    }
    if (count < 0) {
        rows.Clear();
    }
    return count;
}
