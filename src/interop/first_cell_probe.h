// The look-ahead from a row to the first `td` after it, remembered across rows.
#pragma once

#include "html/tag_iterator.h"
#include "text/zt_string.h"

namespace tabulon::interop {

// Answers "which value does the first `td` after this row give one attribute".
//
// From any place the tags follow in one fixed order, so a later row that still
// stands before the cell found for an earlier row has that same cell as its
// first `td`, and once no `td` follows a row none follows any later row either.
// Such rows reuse the earlier answer instead of searching the rest of the file
// again: a run of rows without cells costs one search, not one per row.
//
// REQUIRES: the rows asked about come in file order and are all reached by
// walking forward from the first one (no SetPosition in between).
class FirstCellProbe {
  public:
    explicit FirstCellProbe(const char* attributeName);

    // With `row` standing on a tag: the value of the attribute on the first `td`
    // after it, or null when no `td` follows or it lacks the attribute. The
    // pointer stays valid until the next Look. `row` itself does not move.
    const CZtString* Look(const CZtHtmlTagIterator& row);

  private:
    bool BeforeCell(const CZtHtmlTagIterator& row) const;

    CZtString m_cellName;
    CZtString m_attributeName;
    bool m_known = false;   // an answer is remembered
    bool m_noCell = false;  // no `td` followed the row it was found for
    int m_cellLine = -1;    // where the remembered cell's tag starts
    int m_cellStart = -1;
    bool m_hasValue = false;
    CZtString m_value;
    CZtHtmlTagIterator m_probe{nullptr, false};
};

}  // namespace tabulon::interop
