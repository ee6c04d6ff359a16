#include "html/html_source.h"

#include <algorithm>
#include <cstring>

#include "files/zt_file.h"
#include "html/line_table.h"
#include "html/range_pieces.h"

using tabulon::html::LineEntry;

namespace {

// Large enough that walking a report of short lines costs few reads, small
// enough to be nothing beside a page of rows.
constexpr uint32_t kWindowBytes = 128 * 1024;

const char kEmptyText[] = "";

}  // namespace

// ---- the abstract source: the whole text as one line ----

CZtAbstractHtmlSource::~CZtAbstractHtmlSource() = default;

bool CZtAbstractHtmlSource::ReplaceInLine(int line, int offset, int count,
                                          const CZtString& replacement) {
    if (line < 0 || line >= GetLineCount() || offset < 0 || count < 0) {
        return false;
    }
    int length = 0;
    const char* text = GetLine(line, length);
    if (text == nullptr || length <= 0 || offset >= length) {
        return false;
    }
    return WriteReplacedLine(line, offset, std::min(length - offset, count), replacement);
}

int CZtAbstractHtmlSource::LineOfOffset(unsigned /*offset*/) {
    return 0;
}

int CZtAbstractHtmlSource::OffsetInLine(int /*line*/, unsigned offset) {
    return static_cast<int>(offset);
}

bool CZtAbstractHtmlSource::OffsetOfPosition(int /*line*/, unsigned position, unsigned& offset) {
    offset = position;
    return true;
}

// ---- the file source ----

CZtFileHtmlSource::CZtFileHtmlSource(const CZtString& path)
    : m_file(std::make_unique<CZtFile>(path)),
      m_lines(sizeof(LineEntry), nullptr, true, false),
      m_window(kWindowBytes) {
    if (m_file->OpenRead()) {
        // The 64-bit size and seeks: the 32-bit ones stop at 2 GiB, and
        // offsets are unsigned 32-bit, good for reports up to 4 GiB.
        m_size = static_cast<uint32_t>(std::min<uint64_t>(m_file->GetSize64(), UINT32_MAX));
        m_zeroFreeEnd = tabulon::html::BuildLineTable(*m_file, m_window, m_lines);
    }
}

CZtFileHtmlSource::~CZtFileHtmlSource() {
    m_file->Close();
}

int CZtFileHtmlSource::GetLineCount() {
    return static_cast<int>(m_lines.m_count);
}

bool CZtFileHtmlSource::LineBounds(int line, uint32_t& start, uint32_t& end) const {
    if (line < 0 || static_cast<uint32_t>(line) >= m_lines.m_count) {
        return false;
    }
    LineEntry entry;
    std::memcpy(&entry, m_lines.m_items + static_cast<size_t>(line) * sizeof(LineEntry),
                sizeof entry);
    start = entry.start;
    end = entry.end;
    return true;
}

const char* CZtFileHtmlSource::GetLine(int line, int& length) {
    uint32_t start = 0;
    uint32_t end = 0;
    if (!LineBounds(line, start, end)) {
        return kEmptyText;
    }
    if (end - start > static_cast<uint32_t>(INT32_MAX)) {
        m_lineTooLong = true;  // positions in it would not fit an int
        return kEmptyText;
    }
    for (int i = 0; i < 2; ++i) {
        if (m_lineBuffer[i].line == line) {
            m_lastUsed = i;
            length = static_cast<int>(m_lineBuffer[i].length);
            return m_lineBuffer[i].bytes.GetData();
        }
    }
    CachedLine& slot = m_lineBuffer[1 - m_lastUsed];
    const uint32_t want = end - start;
    slot.line = -1;
    slot.bytes.Reserve(want + 1, false);
    char* data = slot.bytes.GetData();
    uint32_t got = 0;
    if (want <= m_window.GetCapacity()) {
        const char* bytes = m_window.Fetch(*m_file, start, want, got);
        std::memcpy(data, bytes, got);
    } else if (m_file->Seek64(start)) {
        // A line longer than the window goes straight into its slot.
        const int read = m_file->Read(data, want);
        got = read > 0 ? static_cast<uint32_t>(read) : 0;
        m_bytesRead += got;
    }
    if (got < want) {
        m_readFailed = true;  // the file no longer holds the line the table has
    }
    data[got] = '\0';
    slot.line = line;
    slot.length = got;
    m_lastUsed = 1 - m_lastUsed;
    length = static_cast<int>(got);
    return data;
}

int CZtFileHtmlSource::LineOfOffset(unsigned offset) {
    if (offset >= GetSize() || m_lines.m_count == 0) {
        return -1;
    }
    // Entries tile the file, so the first whose end is not below the offset
    // also starts at or before it.
    const unsigned char* first = m_lines.m_items;
    uint32_t lo = 0;
    uint32_t hi = m_lines.m_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        LineEntry entry;
        std::memcpy(&entry, first + static_cast<size_t>(mid) * sizeof(LineEntry), sizeof entry);
        if (entry.end < offset) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    uint32_t start = 0;
    uint32_t end = 0;
    if (!LineBounds(static_cast<int>(lo), start, end) || offset < start || offset > end) {
        return -1;
    }
    return static_cast<int>(lo);
}

int CZtFileHtmlSource::OffsetInLine(int line, unsigned offset) {
    uint32_t start = 0;
    uint32_t end = 0;
    if (!LineBounds(line, start, end) || offset < start || offset > end) {
        return -1;
    }
    return static_cast<int>(offset - start);
}

bool CZtFileHtmlSource::OffsetOfPosition(int line, unsigned position, unsigned& offset) {
    uint32_t start = 0;
    uint32_t end = 0;
    if (!LineBounds(line, start, end) || position > end - start + 1) {
        offset = 0;
        return false;
    }
    offset = start + position;
    return true;
}

bool CZtFileHtmlSource::WriteReplacedLine(int /*line*/, int /*offset*/, int /*count*/,
                                          const CZtString& /*replacement*/) {
    return false;
}

bool CZtFileHtmlSource::IsIntact() {
    if (HasReadFailed()) {
        return false;
    }
    if (m_lines.m_count > 0 && m_file->GetSize64() < m_size) {
        m_readFailed = true;
        return false;
    }
    return true;
}

unsigned CZtFileHtmlSource::GetSize() {
    return m_size;
}

bool CZtFileHtmlSource::IsZeroFree(unsigned from, unsigned to) const {
    return from <= to && to < m_zeroFreeEnd;
}

int64_t CZtFileHtmlSource::CopyRangeTo(unsigned from, unsigned to, CZtFile& target) {
    const unsigned size = GetSize();
    if (!(from < size && to >= from && to < size)) {
        return -1;
    }
    const int64_t wanted = static_cast<int64_t>(to) - from + 1;
    const int64_t copied = target.WriteFromFile(*m_file, from, wanted);
    if (copied >= 0 && copied < wanted) {
        m_readFailed = true;  // shrunk under us, or a read error: not the report
    }
    return copied;
}

int64_t CZtFileHtmlSource::ReadRange(unsigned from, unsigned to, const PieceSink& sink) {
    const unsigned size = GetSize();
    if (!(from < size && to >= from && to < size) || !m_file->Seek64(from)) {
        return -1;
    }
    // The file's position moves on with every piece read.
    const auto readPiece = [this](uint64_t /*at*/, uint32_t want) -> const char* {
        const int got = m_file->Read(m_copyBuffer, want);
        m_bytesRead += got > 0 ? static_cast<uint64_t>(got) : 0;
        if (got <= 0 || static_cast<uint32_t>(got) < want) {
            m_readFailed = true;  // shrunk under us, or a read error: not the report
            return nullptr;
        }
        return m_copyBuffer.GetData();
    };
    return tabulon::html::HandRangeInPieces(from, to, false, readPiece, sink);
}

bool CZtFileHtmlSource::CopyRange(unsigned from, unsigned to, CZtString& out) {
    const unsigned size = GetSize();
    if (!(from < size && to >= from && to < size)) {
        return false;
    }
    // The block is kept from copy to copy: a fresh one for every page would be
    // taken from the system and faulted in page by page each time.
    CZtBuffer& scratch = m_copyBuffer;
    int got = 0;
    if (m_file->Seek64(from)) {
        got = m_file->Read(scratch, to - from + 1);
        m_bytesRead += got > 0 ? static_cast<uint64_t>(got) : 0;
    }
    const uint32_t count = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (count < to - from + 1) {
        m_readFailed = true;  // shrunk under us, or a read error: not the report
        return false;
    }
    const char* bytes = scratch.GetData();
    const void* zero = count ? std::memchr(bytes, '\0', count) : nullptr;
    const uint32_t kept =
        zero ? static_cast<uint32_t>(static_cast<const char*>(zero) - bytes) : count;
    out.AssignBytes(bytes, kept);
    return true;
}
