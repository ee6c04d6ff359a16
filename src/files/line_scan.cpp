#include "files/line_scan.h"

#include <algorithm>
#include <cstring>

namespace tabulon::line_scan {

namespace {

// Index of the first `wanted` byte among the first `n`, or n.
unsigned FindByte(const char* p, unsigned n, char wanted) {
    const void* hit = std::memchr(p, wanted, n);
    return hit ? static_cast<unsigned>(static_cast<const char*>(hit) - p) : n;
}

}  // namespace

ChunkScan ScanChunk(const char* chunk, unsigned count) {
    // The chunk is read as a zero-terminated text: nothing behind a NUL counts.
    const unsigned text = FindByte(chunk, count, '\0');
    const unsigned lf = FindByte(chunk, text, '\n');
    if (lf < text) {
        return {ChunkEnd::LineEnd, lf + 1};
    }
    const unsigned cr = FindByte(chunk, text, '\r');
    if (cr < text) {
        return {cr + 1 == count ? ChunkEnd::CrAtChunkEnd : ChunkEnd::LineEnd, cr + 1};
    }
    return {count == kChunkBytes ? ChunkEnd::Continue : ChunkEnd::Unterminated, text};
}

LineSpan ScanLine(const char* bytes, size_t count, bool endsData) {
    LineSpan span{false, 0, false, false};
    size_t pos = 0;  // where the next chunk starts, in raw bytes
    for (;;) {
        const size_t available = count - pos;
        if (available < kChunkBytes && !endsData) {
            return span;  // the next chunk would run past the block
        }
        const unsigned n = static_cast<unsigned>(std::min<size_t>(available, kChunkBytes));
        if (n == 0) {
            break;  // the data ended right behind a full chunk
        }
        const ChunkScan scan = ScanChunk(bytes + pos, n);
        switch (scan.end) {
            case ChunkEnd::Continue:
                span.length += scan.textLength;
                span.hiddenBytes = span.hiddenBytes || scan.textLength < n;
                pos += n;
                continue;
            case ChunkEnd::Unterminated:
                span.length += scan.textLength;
                break;
            case ChunkEnd::LineEnd:
                span.length += scan.textLength;
                span.terminated = true;
                break;
            case ChunkEnd::CrAtChunkEnd:
                if (pos + n >= count && !endsData) {
                    return span;  // the deciding byte lies beyond the block
                }
                span.length += scan.textLength;
                if (pos + n < count && bytes[pos + n] == '\n') {
                    span.length += 1;
                }
                span.terminated = true;
                break;
        }
        break;
    }
    span.complete = true;
    return span;
}

}  // namespace tabulon::line_scan
