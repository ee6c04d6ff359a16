// For every offset of a file, the line a source must answer for it, worked
// out from the line table alone: the first line whose range holds the offset,
// bounds inclusive (so a line's end, the next line's start, belongs to the
// earlier line). One pass over the table, so the targets can ask for every
// offset without a search each.
#pragma once

#include <cstddef>
#include <vector>

#include "html/line_table.h"

namespace tabulon_fuzz {

// Entry `offset` for offsets 0..size: the holding line, or -1 at or past the
// end and where no line holds the offset.
inline std::vector<int> HoldingLines(const std::vector<tabulon::html::LineEntry>& table,
                                     size_t size) {
    std::vector<int> holder(size + 1, -1);
    for (size_t i = table.size(); i-- > 0;) {
        for (size_t offset = table[i].start; offset <= table[i].end && offset < size; ++offset) {
            holder[offset] = static_cast<int>(i);
        }
    }
    return holder;
}

}  // namespace tabulon_fuzz
