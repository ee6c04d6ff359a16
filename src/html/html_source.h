// The report as numbered lines, and the translation between three names of
// a place in it: an absolute byte offset, a line number, a position within a
// line.
//
// Positions within a line are file offsets minus the line's start: a file
// source delivers every line's bytes exactly as they are in the file, in
// whatever encoding the report uses, so offsets computed from positions cut
// the file at the right bytes.
//
// A source belongs to one thread. GetLine's pointer stays valid until the
// next GetLine on the same source or its destruction.
#pragma once

#include <cstdint>
#include <memory>

#include "containers/l_array.h"
#include "html/file_window.h"
#include "html/report_bytes.h"
#include "text/zt_buffer.h"
#include "text/zt_string.h"

class CZtFile;

// The interface the tag iterator reads through. The defaults treat the whole
// text as one line.
class CZtAbstractHtmlSource {
  public:
    CZtAbstractHtmlSource() = default;
    CZtAbstractHtmlSource(const CZtAbstractHtmlSource&) = delete;
    CZtAbstractHtmlSource& operator=(const CZtAbstractHtmlSource&) = delete;

    virtual ~CZtAbstractHtmlSource();  // 0
    virtual int GetLineCount() = 0;    // 1
    // The line's bytes, terminator included; their number goes to `length`.
    // Callers go by `length` (the bytes may hold zero bytes). For a line that
    // does not exist: an empty text, and `length` is left as the caller set
    // it.
    virtual const char* GetLine(int line, int& length) = 0;  // 2
    // Checks the line and the range, clips `count` to the line and hands over
    // to WriteReplacedLine; false for anything out of range.
    virtual bool ReplaceInLine(int line, int offset, int count,
                               const CZtString& replacement);  // 3
    // The line holding `offset`; -1 for none.
    virtual int LineOfOffset(unsigned offset);  // 4
    // `offset` as a position in `line`; -1 when it lies outside the line.
    virtual int OffsetInLine(int line, unsigned offset);  // 5
    // The absolute offset of `position` in `line`; false (and 0) when the
    // position lies more than one past the line's end.
    virtual bool OffsetOfPosition(int line, unsigned position, unsigned& offset);  // 6
    virtual bool WriteReplacedLine(int line, int offset, int count,
                                   const CZtString& replacement) = 0;  // 7
};

// A source over a file, with a line table built once at construction: the
// conversion's reference reading, beside which the block scanner
// (html/block_scanner.h) is compared.
//
// Costs: construction reads the file once in large blocks; LineOfOffset is a
// binary search over the table; GetLine reads a line from disk only when it
// is neither of the two lines fetched last, and reads short lines through a
// window of the file, so walking a file line by line costs one read per
// window. Memory: the table (8 bytes a line), two lines, the window, and a
// block as large as the largest range copied so far (kept for the next copy).
class CZtFileHtmlSource : public CZtAbstractHtmlSource, public tabulon::html::ReportBytes {
  public:
    // Opens `path` for reading and builds the line table. Never fails
    // visibly: a file that cannot be opened gives a source with no lines, a
    // size of 0, and the reason in the file object's m_errorText.
    explicit CZtFileHtmlSource(const CZtString& path);
    ~CZtFileHtmlSource() override;

    int GetLineCount() override;
    // The line's bytes exactly as in the file: no line-end or character-set
    // conversion, NUL bytes included. A line of 2 GiB or more has no length
    // an int can hold: it is answered as a line that does not exist, and
    // HasLineTooLong tells from then on.
    const char* GetLine(int line, int& length) override;
    // Bounds inclusive at both ends: a line's end offset (the next line's
    // first byte) is answered with the earlier line. -1 at or past GetSize.
    int LineOfOffset(unsigned offset) override;
    int OffsetInLine(int line, unsigned offset) override;
    // Positions up to end - start + 1 are accepted: two past the last byte.
    bool OffsetOfPosition(int line, unsigned position, unsigned& offset) override;
    // Refused: the file is open for reading only, and a line of another
    // length would leave the line table and the cached lines wrong.
    bool WriteReplacedLine(int line, int offset, int count, const CZtString& replacement) override;
    // The file's size when the source was built (0 when it could not be
    // opened); the line table describes that content.
    unsigned GetSize() override;  // 8

    // Copies the bytes at offsets from..to (both inclusive) into `out`, as
    // they are in the file, up to the first zero byte among them; still true
    // when a zero byte cuts the copy short. False, `out` unchanged, unless
    // from <= to < GetSize(); false too (and HasReadFailed) when the bytes
    // can no longer be read in full.
    bool CopyRange(unsigned from, unsigned to, CZtString& out);
    int64_t ReadRange(unsigned from, unsigned to, const PieceSink& sink) override;

    // Whether a line of the table or a range of the file could not be read in
    // full since the source was built: the file shrank (or a read failed)
    // under the conversion. GetLine then gave fewer bytes than the table
    // holds and CopyRange refused; whatever was read after that is not the
    // report the table describes, so the conversion must not go on with it.
    bool HasReadFailed() const { return m_readFailed; }
    // Whether GetLine was asked for a line of 2 GiB or more: a report the
    // scan's positions cannot address, which the conversion refuses.
    bool HasLineTooLong() const { return m_lineTooLong; }
    // Whether the file still holds everything the line table describes: no
    // read fell short (HasReadFailed) and the file is not shorter now than
    // when the table was built. Bytes read before a shrink may still sit in
    // the source's window, so the size is asked of the file itself.
    bool IsIntact() override;

    // Whether the bytes at from..to are known to hold no zero byte (the line
    // table's walk looked at them), so that CopyRangeTo gives what CopyRange
    // would.
    bool IsZeroFree(unsigned from, unsigned to) const override;

    // Writes the bytes at offsets from..to (both inclusive) to `target` at its
    // position without passing them through this process where the system
    // can. Returns the number written, as CopyRange's string would hold them
    // (fewer when the file ends or cannot be read early); -1 when the range is
    // out of bounds (nothing written) or writing failed (the reason in the
    // target's m_errorText).
    // REQUIRES: IsZeroFree(from, to); `target` is open for writing.
    int64_t CopyRangeTo(unsigned from, unsigned to, CZtFile& target) override;

    // The table as built: LineEntry elements (html/line_table.h), 1-based.
    const LList& GetLineTable() const { return m_lines; }
    // The file object, for its m_errorText.
    const CZtFile& GetFile() const { return *m_file; }
    // Bytes read from the file so far (the table's walk included), for tests
    // of what reading costs.
    uint64_t BytesRead() const { return m_window.BytesRead() + m_bytesRead; }

  private:
    // One fetched line: raw bytes plus a terminating zero.
    struct CachedLine {
        int line = -1;
        uint32_t length = 0;
        CZtBuffer bytes;
    };

    bool LineBounds(int line, uint32_t& start, uint32_t& end) const;

    std::unique_ptr<CZtFile> m_file;
    // The two lines fetched last: an iterator and its look-ahead copy
    // alternate between two lines without going back to disk.
    CachedLine m_lineBuffer[2];
    int m_lastUsed = 0;
    LList m_lines;
    tabulon::html::FileWindow m_window;
    CZtBuffer m_copyBuffer;  // CopyRange's bytes on their way into the string
    uint32_t m_size = 0;
    uint64_t m_zeroFreeEnd = 0;  // no zero byte before it (the table's walk saw them all)
    bool m_readFailed = false;
    bool m_lineTooLong = false;
    uint64_t m_bytesRead = 0;  // beside the window's
};
