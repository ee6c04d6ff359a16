// A read-only view of an open file: its bytes at addresses, read from the
// page cache when touched instead of copied by read calls.
//
// Resident memory grows with what is touched, so readers that walk the file
// give back what lies behind them (Release); the bytes stay readable and are
// read again from the file if they are touched once more.
//
// A file that shrinks under its view would make a read past its new end kill
// the process; such reads give zero bytes instead, and HasFaulted tells.
//
// Not every system gets views: Map answers null where the address space is
// too small for a report (32-bit builds), on Windows, for an empty file, when
// views are switched off (tests compare both paths), and when the system
// refuses; callers then read as before.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class FileView {
  public:
    // A view of the first `size` bytes of the file open as `fd`; null when
    // none can be had (see above). The descriptor may be closed afterwards.
    static std::unique_ptr<FileView> Map(int fd, uint64_t size);

    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;
    ~FileView();

    const char* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }

    // Drops from this process the resident pages that hold bytes of
    // [from, to), except the one that also holds `to` (the reader is there).
    // Bytes before `from` on the first page go too: walkers release one
    // stretch after the other, and rounding that page up each time would
    // leave one page per stretch behind for good.
    void Release(uint64_t from, uint64_t to) const;

    // Whether a read met bytes the file no longer had (they read as zeros).
    bool HasFaulted() const;

  private:
    FileView(const char* data, uint64_t size, int slot)
        : m_data(data), m_size(size), m_slot(slot) {}

    const char* m_data;
    uint64_t m_size;
    int m_slot;  // where the fault handler finds this view
};

// For tests: whether Map may make views (default true). Returns the setting
// it replaces.
bool SetFileViewsEnabled(bool enabled);

}  // namespace platform
