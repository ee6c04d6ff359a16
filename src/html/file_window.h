// A window of consecutive bytes of a file, refilled with one large read
// whenever a request falls outside it, so that readers which walk a file in
// small steps (255-byte line chunks, one short line at a time) cost one system
// call per window instead of one per step.
//
// Over a view of the file (UseView) the window is the same walk without the
// copies: it points into the view, and the view's pages well behind the
// window are given back as it moves on, so that walking a report touches
// memory of the window's order, not of the report's.
//
// REQUIRES: the file is open and stays open while the window is used; nobody
// writes to the file meanwhile (the window would go stale). The file position
// is not kept: Fetch seeks before every read, and others may seek freely.
#pragma once

#include <cstdint>

#include "text/zt_buffer.h"

class CZtFile;

namespace platform {
class FileView;
}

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

    // From now on the window points into `view` (which must hold the file's
    // bytes and outlive the window) instead of reading.
    void UseView(const platform::FileView* view);
    // Gives back the view's pages before `offset`, less a margin for readers
    // that step back a little, once enough have gathered to be worth a call.
    // Fetch does it for the window's own moves; readers that walk far inside
    // one fetched range tell it here. Nothing happens without a view.
    void ReleaseBefore(uint64_t offset);

    // The bytes already resident from `offset` on, without reading: their
    // address, and their number in `available` (0 when `offset` lies outside
    // the window). Valid until the next Fetch.
    const char* Resident(uint32_t offset, uint32_t& available) const;
    // Whether the window's bytes run to the end of the file (a short read).
    bool EndsFile() const { return m_endsFile; }

    // Every byte of the file before this offset has been read through the
    // window, and none of them is a zero byte. Windows read from offset 0 on
    // without a gap extend it (as the line table's walk reads them); it stops
    // for good at the first zero byte.
    uint64_t ZeroFreeEnd() const { return m_zeroFreeEnd; }

  private:
    void NoteZeroBytes();

    // The window's first byte: in m_bytes, or in the view.
    const char* Base() const;

    CZtBuffer m_bytes;
    const platform::FileView* m_view = nullptr;
    uint64_t m_releasedTo = 0;  // the view's pages before this were given back
    uint32_t m_capacity;
    uint64_t m_start = 0;     // file offset of the window's first byte
    uint32_t m_length = 0;    // bytes resident
    bool m_endsFile = false;  // the last refill met the end of the file
    uint64_t m_zeroFreeEnd = 0;
    bool m_zeroSeen = false;
};

}  // namespace tabulon::html
