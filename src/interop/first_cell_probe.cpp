#include "interop/first_cell_probe.h"

namespace tabulon::interop {

FirstCellProbe::FirstCellProbe(const char* attributeName)
    : m_cellName("td"), m_attributeName(attributeName) {}

bool FirstCellProbe::BeforeCell(const CZtHtmlTagIterator& row) const {
    return row.m_line < m_cellLine || (row.m_line == m_cellLine && row.m_tagStart < m_cellStart);
}

const CZtString* FirstCellProbe::Look(const CZtHtmlTagIterator& row) {
    if (!m_known || (!m_noCell && !BeforeCell(row))) {
        // A copy never owns the source, so the row's iterator stays put; the
        // probe is kept from row to row so that its strings keep their storage.
        CZtHtmlTagIterator& probe = m_probe;
        probe = row;
        m_known = true;
        m_noCell = !probe.NextTagNamed(m_cellName);
        m_hasValue = false;
        if (!m_noCell) {
            m_cellLine = probe.m_line;
            m_cellStart = probe.m_tagStart;
            m_hasValue = probe.NextAttributeNamed(m_attributeName);
            if (m_hasValue) {
                m_value = probe.m_attrValue;
            }
        }
    }
    return m_hasValue ? &m_value : nullptr;
}

}  // namespace tabulon::interop
