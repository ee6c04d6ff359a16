// The report's bytes as the page writer copies them into pages: ranges of
// absolute offsets, read from the report itself (never from a table of its
// lines), so that whoever cuts the pages can hand them over by position.
//
// Contract: one thread (the conversion's). A range that cannot be read in full
// means the report changed or failed under the conversion: IsIntact() is
// false from then on, and the conversion must not go on with what it read.
#pragma once

#include <cstdint>
#include <functional>

class CZtFile;

namespace tabulon::html {

class ReportBytes {
  public:
    // Receives one piece of a range; false stops the read (the sink failed).
    using PieceSink = std::function<bool(const char* bytes, uint32_t count)>;

    // The largest piece ReadRange hands over at once.
    static constexpr uint32_t kPieceBytes = 256 * 1024;

    ReportBytes() = default;
    ReportBytes(const ReportBytes&) = delete;
    ReportBytes& operator=(const ReportBytes&) = delete;
    virtual ~ReportBytes() = default;

    // The report's size when reading began.
    virtual unsigned GetSize() = 0;

    // Hands the bytes at from..to (both inclusive) to `sink`, in order, in
    // pieces of at most kPieceBytes, up to the first zero byte among them (a
    // zero byte ends the rows a page keeps). Returns the number of bytes
    // handed over; -1 when the range is out of bounds (nothing handed over),
    // when the sink refused a piece, or when the bytes could not be read in
    // full (IsIntact() is then false).
    virtual int64_t ReadRange(unsigned from, unsigned to, const PieceSink& sink) = 0;

    // Whether the bytes at from..to are known to hold no zero byte, so that
    // CopyRangeTo gives what ReadRange would.
    virtual bool IsZeroFree(unsigned from, unsigned to) const = 0;

    // Writes the bytes at from..to to `target` at its position without
    // passing them through this process where the system can. Returns the
    // number written (fewer when the report ends or cannot be read early:
    // IsIntact() is then false); -1 when the range is out of bounds or
    // writing failed (the reason in the target's m_errorText).
    // REQUIRES: IsZeroFree(from, to); `target` is open for writing.
    virtual int64_t CopyRangeTo(unsigned from, unsigned to, CZtFile& target) = 0;

    // Whether everything read so far was the report as it was when reading
    // began: no read fell short and the file is not shorter now.
    virtual bool IsIntact() = 0;
};

}  // namespace tabulon::html
