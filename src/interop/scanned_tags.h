// The block scanner's tags as the report scanner walks them: one after the
// other, with the look-ahead from a row to the first td after it (which may
// lie rows later, or nowhere).
//
// Contract: one thread. Memory: the scanner's window, a bounded run of tags
// looked at ahead, and, while a first cell lies beyond that run, a second
// scanner that looks for it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "html/block_scanner.h"

namespace tabulon::html {
class ReportReader;
}

namespace tabulon::interop {

class ScannedTags {
  public:
    // The tags of `source`, which scans with `query`; a second scanner over
    // `reader` looks for a first cell far ahead.
    ScannedTags(const tabulon::html::ReportReader& reader, const tabulon::html::ScanQuery& query,
                std::unique_ptr<tabulon::html::TagSource> source);

    // The next tag (or mark). Valid until the next call.
    const tabulon::html::ScanTag& Take();

    enum class Cell {
        kFound,     // `verdict` holds the query's verdict on it
        kNone,      // no td follows
        kLongLine,  // the search for it passed a line of 2 GiB or more
    };
    // The first td after `row`, the tr taken last, without moving on. Rows
    // asked about come in file order; an answer found for an earlier row
    // serves every later row that stands before that cell.
    Cell FirstCellAfter(const tabulon::html::ScanTag& row, int32_t& verdict);

    // Tags looked at ahead and not taken yet.
    size_t LookedAhead() const { return m_ahead.size(); }

  private:
    // Tags looked at ahead for a first cell before a second scanner is sent.
    static constexpr size_t kLookAhead = 4096;

    const tabulon::html::ReportReader& m_reader;
    tabulon::html::ScanQuery m_query;
    std::unique_ptr<tabulon::html::TagSource> m_source;
    std::deque<tabulon::html::ScanTag> m_ahead;
    tabulon::html::ScanTag m_taken;

    bool m_known = false;  // an answer is remembered
    Cell m_cell = Cell::kNone;
    uint32_t m_cellStart = 0;
    int32_t m_verdict = 0;
};

}  // namespace tabulon::interop
