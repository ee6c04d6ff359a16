#include "html/line_table.h"

#include <algorithm>
#include <cstdint>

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
uint64_t LineLength(CZtFile& file, FileWindow& window, uint64_t start) {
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

}  // namespace

void BuildLineTable(CZtFile& file, FileWindow& window, LList& lines) {
    uint64_t start = 0;
    for (;;) {
        const uint64_t length = LineLength(file, window, start);
        const uint64_t end = start + length;
        if (length == 0 || end > UINT32_MAX) {
            return;
        }
        Append(lines, LineEntry{static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
        start = end;
    }
}

}  // namespace tabulon::html
