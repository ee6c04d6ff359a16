#include "html/file_window.h"

#include <algorithm>
#include <cstring>

#include "files/zt_file.h"
#include "platform/file_view.h"

namespace tabulon::html {

namespace {

// Pages of the view are given back this many at a time, and never the last
// ones before the reader: iterators step back to the start of a row or a
// page, which lies a few kilobytes behind.
constexpr uint64_t kReleaseStep = 512 * 1024;
constexpr uint64_t kKeptBehind = 128 * 1024;

}  // namespace

FileWindow::FileWindow(uint32_t capacity) : m_capacity(std::max<uint32_t>(capacity, 1)) {}

const char* FileWindow::Base() const {
    return m_view != nullptr ? m_view->Data() + m_start : m_bytes.GetData();
}

void FileWindow::UseView(const platform::FileView* view) {
    m_view = view;
    m_start = 0;
    m_length = 0;
    m_endsFile = false;
    m_releasedTo = 0;
}

void FileWindow::ReleaseBefore(uint64_t offset) {
    if (m_view == nullptr) {
        return;
    }
    if (offset < m_releasedTo + kKeptBehind) {
        // A reader went back (a second walk, a step back to a row's start):
        // pages from here on may be resident again and are released anew.
        // After a long way back (the line table's walk, the search for the
        // footer), what the reader touched far ahead goes now rather than
        // when the reader comes there again.
        const uint64_t ahead = offset + kReleaseStep + kKeptBehind;
        if (m_releasedTo > ahead) {
            m_view->Release(ahead, m_view->Size());
        }
        m_releasedTo = offset > kKeptBehind ? offset - kKeptBehind : 0;
        return;
    }
    if (offset < m_releasedTo + kReleaseStep + kKeptBehind) {
        return;
    }
    const uint64_t to = offset - kKeptBehind;
    m_view->Release(m_releasedTo, to);
    m_releasedTo = to;
}

const char* FileWindow::Fetch(CZtFile& file, uint32_t offset, uint32_t count, uint32_t& available) {
    count = std::min(count, m_capacity);
    if (m_view != nullptr) {
        // Nothing to read: the window is moved over the view.
        const uint64_t size = m_view->Size();
        const uint64_t start = std::min<uint64_t>(offset, size);
        if (start != m_start || m_length == 0) {
            m_start = start;
            m_length = static_cast<uint32_t>(std::min<uint64_t>(m_capacity, size - start));
            m_endsFile = start + m_length >= size;
            NoteZeroBytes();
            ReleaseBefore(start);
        }
        available = static_cast<uint32_t>(std::min<uint64_t>(count, size - start));
        return m_view->Data() + start;
    }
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
            m_endsFile = m_length < m_capacity;
        }
        NoteZeroBytes();
    }
    const uint64_t resident = m_start + m_length - offset;
    available = static_cast<uint32_t>(std::min<uint64_t>(count, resident));
    return Base() + (offset - m_start);
}

void FileWindow::NoteZeroBytes() {
    const uint64_t end = m_start + m_length;
    if (m_zeroSeen || m_start > m_zeroFreeEnd || end <= m_zeroFreeEnd) {
        return;
    }
    const char* from = Base() + (m_zeroFreeEnd - m_start);
    const void* zero = std::memchr(from, '\0', static_cast<size_t>(end - m_zeroFreeEnd));
    if (zero != nullptr) {
        m_zeroFreeEnd += static_cast<uint64_t>(static_cast<const char*>(zero) - from);
        m_zeroSeen = true;
    } else {
        m_zeroFreeEnd = end;
    }
}

const char* FileWindow::Resident(uint32_t offset, uint32_t& available) const {
    available = 0;
    if (offset < m_start || offset > m_start + m_length) {
        return nullptr;
    }
    available = static_cast<uint32_t>(m_start + m_length - offset);
    return Base() + (offset - m_start);
}

}  // namespace tabulon::html
