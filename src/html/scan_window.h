// A bounded window of consecutive bytes of the report for one scanner: read
// with one large positional read whenever what is asked for lies outside it,
// keeping what the scanner still needs from before. Memory: the capacity and
// a few bytes of padding, whatever the report's size.
//
// Contract: one thread (the scanner's); several windows over one reader may
// be used at once from different threads.
#pragma once

#include <cstdint>

#include "text/zt_buffer.h"

namespace tabulon::html {

class ReportReader;

class ScanWindow {
  public:
    // Zero bytes that follow the last resident byte, so that block searches
    // may read a little past it.
    static constexpr uint32_t kPadding = 128;

    ScanWindow(const ReportReader& reader, uint32_t capacity);
    ScanWindow(const ScanWindow&) = delete;
    ScanWindow& operator=(const ScanWindow&) = delete;

    // Makes the bytes from `keep` (<= from; at most half the capacity before
    // `from`) on resident, as many as the capacity allows, up to the end of
    // the data; those resident already are kept. Reads only when `keep` is
    // not resident or fewer than `want` bytes from `from` on are, and the
    // data has more.
    void Load(uint64_t keep, uint64_t from, uint32_t want);

    // The resident stretch [Begin(), End()).
    uint64_t Begin() const { return m_begin; }
    uint64_t End() const { return m_begin + m_length; }
    // The end of the report's bytes as far as they could be read: its size,
    // or where a read fell short.
    uint64_t DataEnd() const { return m_dataEnd; }
    bool Holds(uint64_t pos) const { return pos >= m_begin && pos < End(); }
    // The byte at `pos`; the padding (zero bytes) follows End().
    // REQUIRES: Begin() <= pos <= End() + kPadding.
    const char* At(uint64_t pos) const { return m_bytes.GetData() + (pos - m_begin); }
    char ByteAt(uint64_t pos) const { return *At(pos); }

    uint32_t GetCapacity() const { return m_capacity; }

  private:
    const ReportReader& m_reader;
    CZtBuffer m_bytes;
    uint32_t m_capacity;
    uint64_t m_begin = 0;
    uint32_t m_length = 0;
    uint64_t m_dataEnd;
};

}  // namespace tabulon::html
