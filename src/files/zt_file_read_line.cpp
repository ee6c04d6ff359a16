// CZtFile::ReadLine: the next line, cut by the chunk rules of line_scan.h.
#include <cstring>

#include "files/line_scan.h"
#include "files/zt_file.h"
#include "platform/descriptors.h"
#include "text/encodings.h"

using tabulon::line_scan::ChunkEnd;
using tabulon::line_scan::ChunkScan;
using tabulon::line_scan::kChunkBytes;
using tabulon::line_scan::ScanChunk;

int CZtFile::ReadLine(CZtString& line) {
    line.Reset(kChunkBytes);
    if (IsOpen()) {
        const int64_t start = platform::Seek64(m_handle, 0, platform::kSeekCurrent);
        char chunk[kChunkBytes + 1];
        std::memset(chunk, 0, sizeof chunk);
        int got = platform::Read(m_handle, chunk, kChunkBytes);
        int last = got;  // the result of the latest read, the look-ahead byte's included
        bool unterminated = false;
        while (got > 0) {
            const ChunkScan scan = ScanChunk(chunk, static_cast<unsigned>(got));
            line.AppendBytes(chunk, static_cast<int>(scan.textLength));
            if (scan.end == ChunkEnd::Continue) {
                std::memset(chunk, 0, sizeof chunk);
                got = last = platform::Read(m_handle, chunk, kChunkBytes);
                continue;
            }
            if (scan.end == ChunkEnd::CrAtChunkEnd) {
                char next = 0;
                last = platform::Read(m_handle, &next, 1);
                if (last == 1 && next == '\n') {
                    line.AppendChar('\n');
                }
            }
            unterminated = scan.end == ChunkEnd::Unterminated;
            break;
        }
        if (last == -1) {
            SetErrorFromErrno();
        } else if (last == 0 || unterminated) {
            m_eof = true;
        }
        // Bytes read beyond the line are read again by the next call.
        platform::Seek64(m_handle, start + line.GetLength(), platform::kSeekStart);
    }
    if (!IsValidUtf8(line.GetText(), line.GetLength())) {
        CZtString raw;
        raw.Take(line);
        line.Assign(raw.GetText());  // re-encoded as Windows-1252 or ISO-8859-1
    }
    return static_cast<int>(line.GetLength());
}
