// Line delimiting shared by CZtFile::ReadLine and readers that scan lines in
// an in-memory block. Lines are cut in chunks of 255 bytes, and the quirks of
// that cut are part of the contract (byte offsets of lines must agree
// wherever lines are counted):
//   - an LF anywhere in a chunk wins over an earlier CR in the same chunk, so a
//     lone CR ends a line only when no LF follows it within its chunk;
//   - a CR that is the last byte of a chunk looks at one more byte, and the
//     line ends in CR LF when that byte is an LF;
//   - a NUL byte hides the rest of its chunk: the hidden bytes are not part of
//     the line's text and are not counted in its length.
// A line's length is the number of text bytes it keeps; the next line starts
// that many bytes behind this one's start (so with hidden bytes the next line
// starts inside the bytes already looked at, exactly as ReadLine re-reads).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tabulon::line_scan {

// Bytes per chunk of the line cut.
inline constexpr unsigned kChunkBytes = 255;

enum class ChunkEnd {
    LineEnd,       // the line ends inside this chunk, after `textLength` bytes
    CrAtChunkEnd,  // the chunk's last byte is a CR with no LF before it: look at one more byte
    Continue,      // a full chunk without a line end: the line goes on in the next chunk
    Unterminated,  // a short chunk without a line end: the line (and the data) ends here
};

struct ChunkScan {
    ChunkEnd end;
    // Bytes of the chunk that belong to the line: through the line-end byte
    // for LineEnd and CrAtChunkEnd, else up to the first NUL (or all bytes).
    unsigned textLength;
};

// Classifies one chunk of `count` bytes (at most kChunkBytes) as read from a
// line's start or from where the previous chunk of the same line ended. For
// CrAtChunkEnd the caller fetches the byte after the chunk: when it is an LF
// the line keeps it too (textLength + 1), otherwise the line ends at the CR.
ChunkScan ScanChunk(const char* chunk, unsigned count);

// The result of cutting one line out of a block of bytes.
struct LineSpan {
    bool complete;     // false: the block ended before the line's end was decided
    uint32_t length;   // bytes the line's text holds; the next line starts this far on
    bool terminated;   // the line ends in CR, LF or CR LF
    bool hiddenBytes;  // a NUL hid bytes inside the line: its text is not the
                       // contiguous range [start, start + length)
};

// Cuts the line that starts at `bytes[0]` with the chunk rules above.
// `count` is the number of bytes available; `endsData` says whether they run
// to the end of the data (the file's end). When !endsData and the rules need
// bytes beyond `count`, the result is incomplete and the caller offers a
// longer block from the same start. A length of 0 means no further line (the
// data ends, or a NUL stands at the line's start of a short chunk).
LineSpan ScanLine(const char* bytes, size_t count, bool endsData);

}  // namespace tabulon::line_scan
