/*
 * Serves one conversion's reads of the report by absolute offset, bounded by the size taken at
 * opening. ReadRange and CopyRange fetch through ReadAt, while CopyRangeTo has the target file
 * copy straight from the report's file. Scans feed NoteZeroFree and NoteZeroAt, and IsZeroFree
 * answers from both marks, which lets ReadRange skip its search for zero bytes. A read or copy
 * that falls short sets m_shortRead, which is not cleared again, so IsIntact stays false
 * afterwards.
 */
#include "html/report_reader.h"

#include <algorithm>
#include <cstring>

#include "html/range_pieces.h"
#include "platform/descriptors.h"
#include "platform/positional_read.h"

namespace tabulon::html {

ReportReader::ReportReader(const CZtString& path) : m_file(path) {
    if (!m_file.OpenRead()) {
        return;
    }
    // Offsets are unsigned 32-bit; larger reports are refused before this.
    const int64_t size = platform::DescriptorSize(m_file.m_handle);
    m_size = static_cast<uint32_t>(std::clamp<int64_t>(size, 0, UINT32_MAX));
    m_reader = platform::PositionalReader::Open(m_file.m_handle);
    // With the size back at 0, the range checks below refuse every range, so no caller has to test
    // for a missing reader first.
    if (m_reader == nullptr) {
        m_file.m_errorText.Assign("the report cannot be read at given offsets");
        m_size = 0;
    }
}

ReportReader::~ReportReader() {
    // The reader was opened on the file's handle, so it goes before that handle is closed.
    m_reader.reset();
    m_file.Close();
}

uint32_t ReportReader::ReadAt(uint64_t offset, void* buffer, uint32_t count) const {
    if (m_reader == nullptr || offset >= m_size) {
        return 0;
    }
    // Clipping first keeps a read across the end from counting as short: with m_size 1000, offset
    // 900 and count 200, want is 100.
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(count, m_size - offset));
    const int64_t got = m_reader->ReadAt(offset, buffer, want);
    const uint32_t have = got > 0 ? static_cast<uint32_t>(got) : 0;
    m_bytesRead.fetch_add(have, std::memory_order_relaxed);
    if (have < want) {
        m_shortRead.store(true, std::memory_order_release);  // cut or failing under us
    }
    return have;
}

void ReportReader::NoteZeroFree(uint64_t from, uint64_t to) const {
    uint64_t known = m_zeroFreeEnd.load(std::memory_order_relaxed);
    // A range that starts beyond the known end is dropped, not remembered: with 100 known, 50..200
    // raises it to 200, but 300..400 changes nothing. A failed exchange reloads `known`, so both
    // conditions are tested afresh.
    while (from <= known && to > known &&
           !m_zeroFreeEnd.compare_exchange_weak(known, to, std::memory_order_release)) {
    }
}

void ReportReader::NoteZeroAt(uint64_t zeroAt) const {
    uint64_t known = m_firstZero.load(std::memory_order_relaxed);
    while (zeroAt < known &&
           !m_firstZero.compare_exchange_weak(known, zeroAt, std::memory_order_release)) {
    }
}

bool ReportReader::IsZeroFree(unsigned from, unsigned to) const {
    // The lower mark wins: zero-free up to 500 with a zero at 300 accepts `to` 299 and refuses
    // 300.
    const uint64_t end = std::min(m_zeroFreeEnd.load(std::memory_order_acquire),
                                  m_firstZero.load(std::memory_order_acquire));
    return from <= to && to < end;
}

bool ReportReader::IsIntact() {
    if (m_shortRead.load(std::memory_order_acquire)) {
        return false;
    }
    if (m_reader != nullptr && platform::DescriptorSize(m_file.m_handle) < int64_t{m_size}) {
        m_shortRead.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

int64_t ReportReader::ReadRange(unsigned from, unsigned to, const PieceSink& sink) {
    if (!(from < m_size && to >= from && to < m_size)) {
        return -1;
    }
    if (m_pieces.GetSize() < kPieceBytes) {
        m_pieces.Resize(kPieceBytes);
    }
    // Each piece overwrites m_pieces, so the sink must finish with its bytes before returning.
    const auto readPiece = [this](uint64_t at, uint32_t want) -> const char* {
        // Shrunk under us, or a read error, when short: not the report.
        return ReadAt(at, m_pieces.GetData(), want) < want ? nullptr : m_pieces.GetData();
    };
    // What the scan saw free of zero bytes needs no look for one.
    return HandRangeInPieces(from, to, IsZeroFree(from, to), readPiece, sink);
}

bool ReportReader::CopyRange(unsigned from, unsigned to, CZtString& out) {
    if (!(from < m_size && to >= from && to < m_size)) {
        return false;
    }
    const uint32_t count = to - from + 1;
    CZtBuffer scratch;
    scratch.Resize(count);
    if (ReadAt(from, scratch.GetData(), count) < count) {
        return false;  // shrunk under us, or a read error: not the report
    }
    const char* bytes = scratch.GetData();
    const void* zero = std::memchr(bytes, '\0', count);
    out.AssignBytes(bytes,
                    zero ? static_cast<unsigned>(static_cast<const char*>(zero) - bytes) : count);
    return true;
}

int64_t ReportReader::CopyRangeTo(unsigned from, unsigned to, CZtFile& target) {
    if (!(from < m_size && to >= from && to < m_size)) {
        return -1;
    }
    const int64_t wanted = static_cast<int64_t>(to) - from + 1;
    const int64_t copied = target.WriteFromFile(m_file, from, static_cast<uint32_t>(wanted));
    // A result of -1 means writing failed, which says nothing about the report, so the flag stays
    // as it was.
    if (copied >= 0 && copied < wanted) {
        m_shortRead.store(true, std::memory_order_release);  // shrunk under us: not the report
    }
    return copied;
}

}  // namespace tabulon::html
