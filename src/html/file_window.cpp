#include "html/file_window.h"

#include <algorithm>

#include "files/zt_file.h"

namespace tabulon::html {

FileWindow::FileWindow(uint32_t capacity) : m_capacity(std::max<uint32_t>(capacity, 1)) {}

const char* FileWindow::Fetch(CZtFile& file, uint32_t offset, uint32_t count, uint32_t& available) {
    count = std::min(count, m_capacity);
    const uint64_t end = m_start + m_length;
    const bool inside = offset >= m_start && offset <= end;
    // At the end of the file a short answer is the whole truth; elsewhere a
    // request that runs past the window needs a fresh read from `offset`.
    if (!inside || (offset + uint64_t{count} > end && !m_endsFile)) {
        if (m_bytes.GetSize() < m_capacity) {
            m_bytes.Resize(m_capacity);
        }
        m_start = offset;
        m_length = 0;
        m_endsFile = true;
        if (file.Seek64(offset)) {  // the 32-bit seek stops at 2 GiB
            const int got = file.Read(m_bytes.GetData(), m_capacity);
            m_length = got > 0 ? static_cast<uint32_t>(got) : 0;
            m_bytesRead += m_length;
            m_endsFile = m_length < m_capacity;
        }
    }
    const uint64_t resident = m_start + m_length - offset;
    available = static_cast<uint32_t>(std::min<uint64_t>(count, resident));
    return m_bytes.GetData() + (offset - m_start);
}

const char* FileWindow::Resident(uint32_t offset, uint32_t& available) const {
    available = 0;
    if (offset < m_start || offset > m_start + m_length) {
        return nullptr;
    }
    available = static_cast<uint32_t>(m_start + m_length - offset);
    return m_bytes.GetData() + (offset - m_start);
}

}  // namespace tabulon::html
