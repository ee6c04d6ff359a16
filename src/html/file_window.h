// A window of consecutive bytes of a file, refilled with one large read
// whenever a request falls outside it, so that readers which walk a file in
// small steps (255-byte line chunks, one short line at a time) cost one system
// call per window instead of one per step.
//
// REQUIRES: the file is open and stays open while the window is used; nobody
// writes to the file meanwhile (the window would go stale). The file position
// is not kept: Fetch seeks before every read, and others may seek freely.
#pragma once

#include <cstdint>

#include "text/zt_buffer.h"

class CZtFile;

namespace tabulon::html {

class FileWindow {
  public:
    // Every refill reads `capacity` bytes; requests may ask for at most that.
    explicit FileWindow(uint32_t capacity);
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // Makes the bytes [offset, offset + count) resident as far as the file has
    // them and returns the address of the byte at `offset`; `available` is how
    // many of the `count` bytes exist (fewer only at the end of the file or
    // after a read error, which looks the same). The pointer stays valid until
    // the next Fetch. `count` above the capacity is cut to it.
    const char* Fetch(CZtFile& file, uint32_t offset, uint32_t count, uint32_t& available);

    uint32_t GetCapacity() const { return m_capacity; }

    // The bytes already resident from `offset` on, without reading: their
    // address, and their number in `available` (0 when `offset` lies outside
    // the window). Valid until the next Fetch.
    const char* Resident(uint32_t offset, uint32_t& available) const;
    // Whether the window's bytes run to the end of the file (a short read).
    bool EndsFile() const { return m_endsFile; }
    // Bytes read into the window so far.
    uint64_t BytesRead() const { return m_bytesRead; }

  private:
    CZtBuffer m_bytes;
    uint32_t m_capacity;
    uint64_t m_start = 0;     // file offset of the window's first byte
    uint32_t m_length = 0;    // bytes resident
    bool m_endsFile = false;  // the last refill met the end of the file
    uint64_t m_bytesRead = 0;
};

}  // namespace tabulon::html
