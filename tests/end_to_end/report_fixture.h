// A small matrix report assembled from known pieces, so that a test can state
// the exact bytes every page must hold: header + the page's groups with the
// separators between them + footer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace e2e {

struct ReportPieces {
    std::string header;               // offset 0 through the heading row's closing tr
    std::string gap;                  // between the header and the first group: on no page
    std::vector<std::string> groups;  // each from its first <tr to its last </tr>
    std::string separator;            // between two groups: kept inside a page as it is
    std::string tail;                 // after the last group, before the footer: on no page
    std::string footer;               // from </tbody> through the last byte

    // The whole report file.
    std::string Text() const;
    // Groups first..last (1-based, inclusive) as one page's rows.
    std::string Rows(size_t first, size_t last) const;
    // The page file of groups first..last.
    std::string Page(size_t first, size_t last) const {
        return header + Rows(first, last) + footer;
    }
};

// Five row groups of rowspans 2, 1, 3, 1 and 2, padded to one common length;
// the fourth holds a nested table in a cell. `cellText` appears in every
// group, so a Windows-1252 twin differs from the UTF-8 one only there.
ReportPieces MakeSalesReport(
    const std::string& cellText = "Z\xC3\xBCrich \xE2\x80\x9Cnet\xE2\x80\x9D");

// A report of `groupCount` groups of two rows each, for tests that need a
// larger body (cancel timing); rows are not padded.
ReportPieces MakeLongReport(size_t groupCount);

// A report of at least `bytes` bytes in lines of about 5 bytes (a tag, or a
// cell's text, on each), in groups of 32 rows: a table of its lines at 8
// bytes a line would take more memory than the report itself.
ReportPieces MakeShortLineReport(size_t bytes);

}  // namespace e2e
