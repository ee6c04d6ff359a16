// The place from which an iterator's next search starts, as an absolute offset.
#pragma once

#include "html/html_source.h"
#include "html/tag_iterator.h"

// The offset of the iterator's (m_line, m_tagEnd), or 0xFFFFFFFF when the
// source refuses it; handing that to SetPosition restores the no-tag state, the
// state in which the source refuses.
inline unsigned ScanOffset(CZtFileHtmlSource& source, const CZtHtmlTagIterator& iterator) {
    unsigned offset = 0;
    if (source.OffsetOfPosition(iterator.m_line, static_cast<unsigned>(iterator.m_tagEnd),
                                offset)) {
        return offset;
    }
    return 0xFFFFFFFFu;
}
