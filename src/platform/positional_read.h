// Reads of one open file at given offsets, from any number of threads at
// once, without using or moving the position of the descriptor they came
// from (so the thread that owns the descriptor may seek and read it freely
// meanwhile).
//
// posix: pread on the descriptor itself.
// win32: ReadFile at the offset (OVERLAPPED) on a handle of its own, reopened
// from the descriptor's (ReOpenFile), since ReadFile moves the position of
// the handle it reads through.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class PositionalReader {
  public:
    // A reader of the file open as `fd`, or null when none can be had (errno
    // and the last system error set). REQUIRES: `fd` stays open as long as
    // the reader.
    static std::unique_ptr<PositionalReader> Open(int fd);

    PositionalReader(const PositionalReader&) = delete;
    PositionalReader& operator=(const PositionalReader&) = delete;
    ~PositionalReader();

    // Reads up to `count` bytes at `offset`, retrying short reads, so that
    // fewer than `count` means the file ends there (or a read failed: -1
    // when nothing could be read because of an error, errno set). Safe to
    // call from several threads at once.
    int64_t ReadAt(uint64_t offset, void* buffer, uint32_t count) const;

  private:
    explicit PositionalReader(intptr_t handle) : m_handle(handle) {}
    intptr_t m_handle;  // the descriptor (posix) or the reopened handle (win32)
};

}  // namespace platform
