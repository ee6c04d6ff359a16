// How a range of the report is handed to a ReportBytes::PieceSink: in
// pieces of at most kPieceBytes, up to the first zero byte among them, for
// every ReportBytes to do alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "html/report_bytes.h"

namespace tabulon::html {

// Reads the bytes at from..to (both inclusive) piece by piece with
// `readPiece(offset, count)`, which answers the address of the `count` bytes
// read, or null when they could not be read in full, and hands each to
// `sink`. `zeroFree`: the range is known to hold no zero byte, which then
// need not be looked for. Returns what ReadRange returns: the bytes handed
// over, or -1 (a piece short, or the sink refused one).
template <class ReadPiece>
int64_t HandRangeInPieces(uint64_t from, uint64_t to, bool zeroFree, ReadPiece readPiece,
                          const ReportBytes::PieceSink& sink) {
    int64_t handed = 0;
    for (uint64_t at = from; at <= to;) {
        const auto want =
            static_cast<uint32_t>(std::min<uint64_t>(ReportBytes::kPieceBytes, to - at + 1));
        const char* bytes = readPiece(at, want);
        if (bytes == nullptr) {
            return -1;
        }
        const void* zero = zeroFree ? nullptr : std::memchr(bytes, '\0', want);
        const uint32_t kept =
            zero ? static_cast<uint32_t>(static_cast<const char*>(zero) - bytes) : want;
        if (kept > 0 && !sink(bytes, kept)) {
            return -1;
        }
        handed += kept;
        if (zero != nullptr) {
            break;
        }
        at += want;
    }
    return handed;
}

}  // namespace tabulon::html
