// The report file as every reader of one conversion shares it: opened once,
// read at offsets through bounded buffers from any thread (the block scanners
// on worker threads, the page writer on the conversion's), its size taken
// when it was opened. Nothing is mapped, and no table of its lines is kept.
//
// Contract: the reads (ReadAt and the windows built on it) may come from
// several threads at once; the ReportBytes operations belong to the
// conversion's thread. What the scan has learnt about zero bytes (NoteZeroFree)
// and a read that fell short are shared through atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "files/zt_file.h"
#include "html/report_bytes.h"
#include "text/zt_buffer.h"
#include "text/zt_string.h"

namespace platform {
class PositionalReader;
}

namespace tabulon::html {

class ReportReader : public ReportBytes {
  public:
    // Opens `path` for reading. Never fails visibly: a file that cannot be
    // opened gives a reader of size 0 (IsOpen false, the reason in the file
    // object's m_errorText).
    explicit ReportReader(const CZtString& path);
    ~ReportReader() override;

    bool IsOpen() const { return m_reader != nullptr; }
    // The report's size when it was opened.
    uint32_t Size() const { return m_size; }
    const CZtFile& GetFile() const { return m_file; }

    // Up to `count` bytes at `offset`, never past the size the report had
    // when it was opened; fewer only at that end. A read that gives fewer
    // bytes than the report had there marks the report as no longer intact
    // (and answers what came). Any thread.
    uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) const;

    // A scan looked at every byte of [from, to) and met no zero byte there
    // (kept when it joins what is known from offset 0 on); a scan met a zero
    // byte at `zeroAt` (nothing from there on is zero-free). Any thread.
    void NoteZeroFree(uint64_t from, uint64_t to) const;
    void NoteZeroAt(uint64_t zeroAt) const;

    // Bytes read so far by every reader, for tests of the scan's cost.
    uint64_t BytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }

    // CopyRange of the file source: the bytes from..to up to the first zero
    // byte among them into `out`; false (out unchanged) when the range is out
    // of bounds or cannot be read in full.
    bool CopyRange(unsigned from, unsigned to, CZtString& out);

    unsigned GetSize() override { return m_size; }
    int64_t ReadRange(unsigned from, unsigned to, const PieceSink& sink) override;
    bool IsZeroFree(unsigned from, unsigned to) const override;
    int64_t CopyRangeTo(unsigned from, unsigned to, CZtFile& target) override;
    bool IsIntact() override;

  private:
    CZtFile m_file;
    std::unique_ptr<platform::PositionalReader> m_reader;
    uint32_t m_size = 0;
    CZtBuffer m_pieces;  // ReadRange's and CopyRange's bytes on their way
    mutable std::atomic<bool> m_shortRead{false};
    mutable std::atomic<uint64_t> m_bytesRead{0};
    mutable std::atomic<uint64_t> m_zeroFreeEnd{0};  // no zero byte before it, as far as scanned
    mutable std::atomic<uint64_t> m_firstZero{UINT64_MAX};
};

}  // namespace tabulon::html
