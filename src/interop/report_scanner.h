// The scanner that knows the shape of a matrix report: its main table, the
// header through the column-heading row, the footer from the end of the table
// body, and the row groups in between (a group is a row plus the rows its first
// cell's rowspan draws in).
//
// Every piece handed out is a verbatim byte range of the file, addressed by
// absolute offsets, so header + rows + footer is again a complete document.
// The scanner keeps no state: between calls everything lives in the iterator's
// position. The expected sequence is CaptureHeader, CaptureFooter, then
// ReadPageRows once per page until it returns 0 or -1.
//
// REQUIRES: the iterator walks `source`; both belong to the calling thread.
#pragma once

class CZtFileHtmlSource;
class CZtHtmlTagIterator;
class CZtString;

namespace tabulon::interop {
class FirstCellProbe;
}

// Places the iterator on the first `table` tag whose id is exactly "maintable".
// Rewinds first. False when there is none.
bool FindMainTable(CZtHtmlTagIterator& iterator);

// Fills `header` with the bytes from offset 0 through the closing `tr` of the
// column-heading row and leaves the iterator on that closing tag. False when
// there is no main table, no heading row or the copy fails (`header` is then
// left as it was); `reason`, when given, then names what was missing.
bool CaptureHeader(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, CZtString& header,
                   const char** reason = nullptr);

// Fills `footer` with the bytes from the `<` of the table body's balancing
// closing tag through the end of the file. The iterator comes back to where it
// stood. On failure `footer` is emptied and false returned, with what was
// missing in `reason` when given.
bool CaptureFooter(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, CZtString& footer,
                   const char** reason = nullptr);

// The reasons CaptureHeader and CaptureFooter give, as the host reads them.
inline constexpr const char* kNoMainTable = "no table with id=\"maintable\" in the report";
inline constexpr const char* kNoHeadingRow =
    "no column-heading row (a row whose first cell has class=\"columnHeading\") in the main "
    "table";
inline constexpr const char* kHeadingRowUnclosed = "the column-heading row does not end";
inline constexpr const char* kNoTableBody = "the main table has no table body";
inline constexpr const char* kTableBodyUnclosed = "the main table's body does not end";
inline constexpr const char* kUnreadableRange = "a part of the report could not be read";
inline constexpr const char* kLineTooLong = "a line of the report is 2 GiB or longer";
inline constexpr const char* kNoRowGroup =
    "no row group (a row whose first cell has a rowspan above 0) after the column-heading row";

// The leading integer of `text` as atoi reads it (white space, a sign,
// digits), except that a value beyond the int range saturates instead of
// being undefined; that is what the target platform's atoi does too.
int LeadingInt(const char* text);

// With the iterator on a `tr` tag, steps over one row group and leaves the
// iterator on the closing `tr` of the group's last row. False when that `tr`
// starts no group (its first cell has no positive rowspan) or the group's rows
// do not all close before the end of the file.
bool ReadRowGroup(CZtHtmlTagIterator& iterator);

// Collects the next page's row groups into `rows`: whole groups whose bytes,
// from the first `<` to the last `>`, span at most budget + 1 bytes, and at most
// maxRows groups; a first group that is too large on its own is taken alone.
// Returns the number of groups taken, 0 when no further group starts, or -1
// when the bytes cannot be copied (`rows` is then emptied). Afterwards the
// iterator stands just behind the last group taken.
int ReadPageRows(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, int maxRows, int budget,
                 CZtString& rows);

// The same, with a look-ahead for the groups' first cells that the caller keeps
// for every page of one cut (a FirstCellProbe for "rowspan"), so that a run of
// rows whose first cell lies far ahead is searched past once for the whole cut,
// not once per page. The answers are those of the form above.
// REQUIRES: `cells` has only seen this cut's pages, taken in order.
int ReadPageRows(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, int maxRows, int budget,
                 CZtString& rows, tabulon::interop::FirstCellProbe& cells);

// The same without copying: the page's bytes are the offsets from..to (both
// inclusive), set when the result is above 0, which ReadPageRows would copy
// (CopyRange) into `rows`. -1 when CopyRange would refuse the range.
int ReadPageRowRange(CZtFileHtmlSource& source, CZtHtmlTagIterator& iterator, int maxRows,
                     int budget, tabulon::interop::FirstCellProbe& cells, unsigned& from,
                     unsigned& to);
