#include "html/line_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "containers/l_array.h"
#include "files/line_scan.h"
#include "html/file_window.h"

namespace tabulon::html {

namespace {

using line_scan::ChunkEnd;
using line_scan::kChunkBytes;

// The raw length of the line starting at `start` under ReadLine's cut: the
// sum of what each 255-byte chunk, counted from the line's start, keeps. Only
// the current chunk (and the byte after it) must be resident, so a line of
// any length streams through the window.
uint64_t LineLength(CZtFile& file, FileWindow& window, uint64_t start, uint64_t& firstZero) {
    uint64_t length = 0;
    for (uint64_t pos = start; pos <= UINT32_MAX;) {
        uint32_t available = 0;
        const char* chunk =
            window.Fetch(file, static_cast<uint32_t>(pos), kChunkBytes + 1, available);
        const unsigned n = std::min<unsigned>(available, kChunkBytes);
        if (n == 0) {
            break;
        }
        const line_scan::ChunkScan scan = line_scan::ScanChunk(chunk, n);
        if (firstZero == UINT64_MAX) {
            const void* zero = std::memchr(chunk, '\0', n);
            if (zero != nullptr) {
                firstZero = pos + static_cast<uint64_t>(static_cast<const char*>(zero) - chunk);
            }
        }
        length += scan.textLength;
        if (scan.end == ChunkEnd::Continue) {
            pos += n;
            continue;
        }
        if (scan.end == ChunkEnd::CrAtChunkEnd && available > n && chunk[n] == '\n') {
            length += 1;
        }
        break;
    }
    return length;
}

void Append(LList& lines, const LineEntry& entry) {
    // The list itself grows by one spare element per reallocation; doubling
    // here keeps a table of millions of lines from being copied over and over.
    if (uint64_t{lines.m_count + 1} * sizeof(LineEntry) > lines.m_capacityBytes) {
        lines.Reserve(std::max<uint32_t>(lines.m_count, 1024));
    }
    lines.Insert(1, LArray::kLast, &entry);
}

// Cuts lines out of the resident bytes from `start` on where the chunk rules
// come down to "through the first LF": no NUL stands before the LF, and no CR
// in a chunk before the one that holds the LF (a chunk without LF would end
// the line at its CR). Stops at the first line that does not fit this, whose
// LF is not resident, or whose end would not fit 32 bits, and returns the new
// start. Each line's bytes are looked at only up to its LF, so a line left to
// the chunk rules costs no more here than its length.
uint64_t CutPlainLines(const char* bytes, uint32_t count, uint64_t start, LList& lines) {
    uint32_t pos = 0;
    for (;;) {
        const void* lf = std::memchr(bytes + pos, '\n', count - pos);
        if (lf == nullptr) {
            return start;
        }
        const auto end = static_cast<uint32_t>(static_cast<const char*>(lf) - bytes) + 1;
        const uint32_t length = end - pos;
        const uint32_t beforeLastChunk = (length - 1) / kChunkBytes * kChunkBytes;
        if (std::memchr(bytes + pos, '\0', length) != nullptr ||
            (beforeLastChunk > 0 && std::memchr(bytes + pos, '\r', beforeLastChunk) != nullptr) ||
            start + length > UINT32_MAX) {
            return start;
        }
        Append(lines,
               LineEntry{static_cast<uint32_t>(start), static_cast<uint32_t>(start + length)});
        start += length;
        pos = end;
    }
}

}  // namespace

uint64_t BuildLineTable(CZtFile& file, FileWindow& window, LList& lines) {
    // Plain lines hold no zero byte; the chunk rules look at every byte of
    // the lines left to them.
    uint64_t firstZero = UINT64_MAX;
    // Resident bytes fewer than this are read again from the next line on
    // before plain lines are cut, so that a file read costs one refill of the
    // window per half window at most, however often the slow cut is needed.
    const uint32_t refillBelow = window.GetCapacity() / 2;
    uint64_t start = 0;
    for (;;) {
        if (start <= UINT32_MAX) {
            uint32_t count = 0;
            const char* bytes = window.Resident(static_cast<uint32_t>(start), count);
            if (count < refillBelow && !window.EndsFile()) {
                bytes =
                    window.Fetch(file, static_cast<uint32_t>(start), window.GetCapacity(), count);
            }
            if (bytes != nullptr && count > 0) {
                start = CutPlainLines(bytes, count, start, lines);
            }
        }
        // The next line by the chunk rules themselves.
        const uint64_t length = LineLength(file, window, start, firstZero);
        const uint64_t end = start + length;
        if (length == 0 || end > UINT32_MAX) {
            return std::min(firstZero, start);
        }
        Append(lines, LineEntry{static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
        start = end;
    }
}

}  // namespace tabulon::html
