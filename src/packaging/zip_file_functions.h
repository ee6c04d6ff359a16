// The file through which minizip writes an archive, over the platform
// layer's descriptors instead of minizip's default C runtime streams.
//
// Why not the defaults: the archive path arrives in Windows form (backslash
// separators, UTF-16 for the platform), which only the platform layer turns
// into a native path; its descriptors are also close-on-exec and pass through
// its fault-injection hook, so tests can make an archive write fail.
//
// Writes are gathered in a buffer of kGatherBytes. minizip writes each header
// field with its own call and, to finish an entry, seeks back to its local
// header and patches the CRC and sizes: as long as that header is still in
// the buffer, the seek and the patch stay in memory, so a small entry costs
// no system call of its own. A failed write fails every later one and the
// close, so no failure is lost between minizip's calls.
//
// The descriptor outlives minizip's close: once zipClose has returned, the
// owner completes the records (zip_records.h), flushes the file to the disk
// and closes it itself, each step checked.
//
// One thread: the one that drives minizip.
#pragma once

#include <minizip/ioapi.h>

#include <cstdint>
#include <memory>

namespace tabulon::packaging {

class ArchiveFile {
  public:
    static constexpr uint32_t kGatherBytes = 64 * 1024;

    ArchiveFile();
    // Closes a descriptor still open (unchecked: the archive failed anyway).
    virtual ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Fills `functions` for zipOpen2_64 with this object as minizip's file.
    // The path handed to zipOpen2_64 is then the archive's NUL-terminated
    // UTF-16 path (CZtString::GetWide), not bytes; the file is created (or
    // emptied) for reading and writing. A failing open leaves errno as the
    // platform's open set it. One archive per object.
    void FillFunctions(zlib_filefunc64_def* functions);

    // After zipClose: the descriptor, with every gathered byte written; -1
    // when the file was never opened or is closed.
    int Descriptor() const { return m_fd; }

    // The platform's error number of the first failed write, read, seek or
    // close; 0 while none failed.
    int FirstError() const { return m_error; }

    // After zipClose: flushes the file to the disk (Commit), and closes it
    // (Close; the descriptor is released either way). False on failure, with
    // the error number in FirstError() when none came before.
    bool Commit();
    bool Close();

    // For the C callbacks only: minizip's open of the file, and the stream
    // behind the functions.
    void* OpenStream(const char16_t* path, uint32_t flags);
    struct Stream;

  private:
    std::unique_ptr<Stream> m_stream;
    int m_fd = -1;
    int m_error = 0;
    friend struct Stream;
};

}  // namespace tabulon::packaging
