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
// next GetLine on the same source or its destruction (a line read in place
// from a view of the file stays valid as long as the source).
#pragma once

#include <cstdint>
#include <memory>

#include "containers/l_array.h"
#include "html/file_window.h"
#include "html/report_bytes.h"
#include "text/zt_buffer.h"
#include "text/zt_string.h"

class CZtFile;

namespace platform {
class FileView;
}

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
    // Callers go by `length`: a line read in place from a view of the file is
    // followed by the file's next byte, not by a zero byte. For a line that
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

// A source over a file, with a line table built once at construction.
//
// Where the system gives views of files (platform/file_view.h), the file is
// read through one: the line table is cut from the view and GetLine points
// into it, so no byte of the report is copied to be scanned, and the pages
// behind the reader are given back as it moves on (a reader that walks far
// inside one long line says so with ReleaseBefore).
//
// Costs without a view: construction reads the file once in large blocks;
// LineOfOffset is a binary search over the table; GetLine reads a line from
// disk only when it is neither of the two lines fetched last, and reads short
// lines through a window of the file, so walking a file line by line costs one
// read per window. Memory: the table (8 bytes a line), two lines, the window,
// and a block as large as the largest range copied so far (kept for the next
// copy); with a view, the table, the view's pages near the reader and that
// block.
class CZtFileHtmlSource : public CZtAbstractHtmlSource, public CZtReportBytes {
  public:
    // Opens `path` for reading and builds the line table. Never fails
    // visibly: a file that cannot be opened gives a source with no lines, a
    // size of 0, and the reason in the file object's m_errorText.
    explicit CZtFileHtmlSource(const CZtString& path);
    ~CZtFileHtmlSource() override;

    int GetLineCount() override;
    // The line's bytes exactly as in the file: no line-end or character-set
    // conversion, NUL bytes included.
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
    // With a view, bytes past the end of a file that shrank read as zero
    // bytes, and count here once they were read.
    bool HasReadFailed() const;
    // Whether the file still holds everything the line table describes: no
    // read fell short (HasReadFailed) and the file is not shorter now than
    // when the table was built. Bytes read before a shrink may still sit in
    // the source's window, so the size is asked of the file itself.
    bool IsIntact() override;

    // Whether the bytes at from..to are known to hold no zero byte (the line
    // table's walk saw them), so that CopyRangeTo gives what CopyRange would.
    bool IsZeroFree(unsigned from, unsigned to) const override;

    // Writes the bytes at offsets from..to (both inclusive) to `target` at its
    // position without passing them through this process where the system
    // can. Returns the number written, as CopyRange's string would hold them
    // (fewer when the file ends or cannot be read early); -1 when the range is
    // out of bounds (nothing written) or writing failed (the reason in the
    // target's m_errorText).
    // REQUIRES: IsZeroFree(from, to); `target` is open for writing.
    int64_t CopyRangeTo(unsigned from, unsigned to, CZtFile& target) override;

    // Tells the source that its reader is done with the bytes before
    // `offset` (it may still come back to them; they are read again then).
    void ReleaseBefore(unsigned offset) { m_window.ReleaseBefore(offset); }

    // The table as built: LineEntry elements (html/line_table.h), 1-based.
    const LList& GetLineTable() const { return m_lines; }
    // Whether lines are read in place from a view of the file.
    bool ReadsInPlace() const { return m_view != nullptr; }
    // With a view, the address of the byte at `offset`; the bytes from there
    // to GetSize() follow it. Null without a view or past the end.
    const char* BytesInPlace(unsigned offset) const;
    // The file object, for its m_errorText.
    const CZtFile& GetFile() const { return *m_file; }

  private:
    // One fetched line: raw bytes plus a terminating zero.
    struct CachedLine {
        int line = -1;
        uint32_t length = 0;
        CZtBuffer bytes;
    };

    bool LineBounds(int line, uint32_t& start, uint32_t& end) const;

    std::unique_ptr<CZtFile> m_file;
    std::unique_ptr<platform::FileView> m_view;  // null: the file is read
    // The two lines fetched last: an iterator and its look-ahead copy
    // alternate between two lines without going back to disk.
    CachedLine m_lineBuffer[2];
    int m_lastUsed = 0;
    LList m_lines;
    tabulon::html::FileWindow m_window;
    CZtBuffer m_copyBuffer;  // CopyRange's bytes on their way into the string
    uint32_t m_size = 0;
    bool m_readFailed = false;
};
