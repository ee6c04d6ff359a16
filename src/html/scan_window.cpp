#include "html/scan_window.h"

#include <algorithm>
#include <cstring>

#include "html/report_reader.h"

namespace tabulon::html {

ScanWindow::ScanWindow(const ReportReader& reader, uint32_t capacity)
    : m_reader(reader), m_capacity(std::max<uint32_t>(capacity, 4096)), m_dataEnd(reader.Size()) {
    m_bytes.Resize(m_capacity + kPadding);
    // Only the padding: what is never read into takes no memory.
    std::memset(m_bytes.GetData(), 0, kPadding);
}

void ScanWindow::Load(uint64_t keep, uint64_t from, uint32_t want) {
    keep = std::min(keep, from);
    if (from - keep > m_capacity / 2) {
        keep = from - m_capacity / 2;  // what is kept never crowds out what is asked for
    }
    const uint64_t wantEnd = std::min<uint64_t>(from + want, m_dataEnd);
    if (keep >= m_begin && from <= End() && wantEnd <= End()) {
        return;
    }
    char* bytes = m_bytes.GetData();
    uint32_t resident = 0;
    if (keep >= m_begin && keep < End()) {
        // Slide the part still needed to the front.
        resident = static_cast<uint32_t>(End() - keep);
        std::memmove(bytes, bytes + (keep - m_begin), resident);
    }
    m_begin = keep;
    m_length = resident;
    const uint64_t readFrom = m_begin + m_length;
    if (readFrom < m_dataEnd && m_length < m_capacity) {
        const uint32_t room = m_capacity - m_length;
        const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(room, m_dataEnd - readFrom));
        const uint32_t got = m_reader.ReadAt(readFrom, bytes + m_length, wanted);
        m_length += got;
        if (got < wanted) {
            m_dataEnd = readFrom + got;  // the report ended early: cut, or a read error
        }
    }
    std::memset(bytes + m_length, 0, kPadding);
}

}  // namespace tabulon::html
