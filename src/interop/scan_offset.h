// Places in the file as the scanner keeps them: unsigned 32-bit offsets.
#pragma once

#include "html/html_source.h"
#include "html/tag_iterator.h"

// No position. No file of 32-bit offsets has a byte there, so CopyRange
// refuses it and SetPosition with it restores the no-tag state.
inline constexpr unsigned kNoOffset = 0xFFFFFFFFu;

// The offset of the iterator's (m_line, m_tagEnd), from which its next search
// starts, or kNoOffset when the source refuses it (the no-tag state).
inline unsigned ScanOffset(CZtFileHtmlSource& source, const CZtHtmlTagIterator& iterator) {
    unsigned offset = 0;
    if (source.OffsetOfPosition(iterator.m_line, static_cast<unsigned>(iterator.m_tagEnd),
                                offset)) {
        return offset;
    }
    return kNoOffset;
}

// A tag offset as the iterator answers it (an int) back as the file offset it
// is: offsets from 2 GiB up read as negative ints, and -1 becomes kNoOffset.
inline unsigned AsFileOffset(int tagOffset) {
    return static_cast<unsigned>(tagOffset);
}
