// Low-level file descriptors: the C runtime's _wsopen/_read/_write family in
// the system's own terms.
//
// Every function that fails leaves the reason in errno (and in the last
// system error, error_texts.h); results follow the runtime: a descriptor,
// count or position, or -1.
//
// Windows behaviour kept:
// - A descriptor is never 0, 1 or 2, because the file object stores 0 as
//   "not open"; every descriptor is close-on-exec.
// - Opening a character device (console, null device) or a directory fails;
//   so does opening a FIFO, a socket or a block device, and no open waits.
// - Byte-range locks belong to the descriptor's open file, not to the whole
//   process, so two descriptors of one process exclude each other.
// Windows behaviour not kept:
// - Sharing modes are accepted and ignored: POSIX has no share-deny opens.
// - kOpenText does no CR LF translation; the system only opens untranslated.
// - Locks are advisory: they stop other lockers, not other readers/writers.
// - Unlocking a range that is not locked succeeds.
#pragma once

#include <cstdint>

#include "platform/file_status.h"

namespace platform {

// Open flags. The values are those of the runtime's _O_* flags, so that
// combinations such as 0x8302 (read-write, create, truncate, binary) read
// the same here.
inline constexpr uint32_t kOpenReadOnly = 0x0000;
inline constexpr uint32_t kOpenWriteOnly = 0x0001;
inline constexpr uint32_t kOpenReadWrite = 0x0002;
inline constexpr uint32_t kOpenAppend = 0x0008;      // every write goes to the end
inline constexpr uint32_t kOpenSequential = 0x0020;  // access hint only
inline constexpr uint32_t kOpenTemporary = 0x0040;   // delete the file at Close
inline constexpr uint32_t kOpenCreate = 0x0100;
inline constexpr uint32_t kOpenTruncate = 0x0200;
inline constexpr uint32_t kOpenExclusive = 0x0400;  // with kOpenCreate: fail if it exists
inline constexpr uint32_t kOpenText = 0x4000;       // accepted; no translation
inline constexpr uint32_t kOpenBinary = 0x8000;

// Sharing modes (_SH_*): accepted and ignored.
inline constexpr int kShareDenyReadWrite = 0x10;
inline constexpr int kShareDenyWrite = 0x20;
inline constexpr int kShareDenyRead = 0x30;
inline constexpr int kShareDenyNone = 0x40;

// Permission of a file that an open creates (_S_IREAD, _S_IWRITE). With the
// write bit the file gets 0666, without it 0444, both under the umask.
inline constexpr int kPermissionRead = 0x100;
inline constexpr int kPermissionWrite = 0x080;

// Seek origins, equal to SEEK_SET, SEEK_CUR, SEEK_END.
inline constexpr int kSeekStart = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

// Lock modes, with the values of the runtime's _LK_* modes.
enum class LockMode {
    kUnlock = 0,    // release a range locked through this descriptor
    kRetrying = 1,  // try ten times, one second apart, then fail with EDEADLK
    kNoWait = 2,    // try once; fail with EACCES when refused
};

// Opens `path` (NUL-terminated UTF-16, backslashes allowed). `permission`
// matters only when the open creates the file. Returns a descriptor >= 3, or
// -1: errno ENOENT, EACCES (also for a directory), EEXIST (kOpenExclusive),
// ENODEV for anything else that is not a regular file (a character or block
// device, a FIFO, a socket), EINVAL for a null path. Never blocks: a FIFO
// without a writer is refused at once instead of waiting for one.
int Open(const char16_t* path, uint32_t flags, int share, int permission);

// Reads up to `count` bytes. Returns the number read (0 at the end of the
// file) or -1. Counts above INT32_MAX fail with EINVAL.
int Read(int fd, void* buffer, uint32_t count);

// Writes `count` bytes, all of them unless an error stops it. Returns the
// number written (count on success, fewer when an error stopped it after some
// bytes, errno then set) or -1 when nothing was written.
int Write(int fd, const void* buffer, uint32_t count);

// Copies up to `count` bytes of the file `from`, starting at `fromOffset`
// (its position is neither used nor moved), to `to` at its position, which
// moves past them: in the kernel where the system can (copy_file_range),
// through a buffer otherwise. Returns the number of bytes copied, fewer than
// `count` when `from` ends or a read fails first; -1 when a write failed
// (errno set; bytes before it may have been written).
// Subject to fault injection as one write (FaultOperation::kWrite).
// win32: no kernel copy between two handles; ReadFile at the offset
// (OVERLAPPED) and WriteFile through a buffer, which is the fallback here.
int64_t CopyFileBytes(int from, int64_t fromOffset, int to, uint32_t count);

// Moves the position; returns the new position from the start or -1.
// Seek fails with EINVAL, leaving the position unchanged, when the new
// position does not fit in 32 bits, as the runtime's _lseek does.
int32_t Seek(int fd, int32_t offset, int origin);
int64_t Seek64(int fd, int64_t offset, int origin);

// Locks or unlocks `count` bytes from the current position (_locking).
// Returns true on success; false with errno EACCES (kNoWait refused, or an
// unlock failed), EDEADLK (kRetrying refused ten times) or EINVAL (count < 0).
// A count of 0 locks nothing and succeeds.
// The retry of kRetrying lives here, so callers pass the mode and wait.
bool Lock(int fd, LockMode mode, int32_t count);

// Flushes the file's data and metadata to the disk (_commit, which is
// FlushFileBuffers on Windows; fsync here). True on success.
// Subject to fault injection (FaultOperation::kFlush).
bool Commit(int fd);

// Fills `status` for the open file. True on success.
// Subject to fault injection (FaultOperation::kStatus).
bool DescriptorStatus(int fd, Status* status);

// Returns the file's size in bytes without moving the position, or -1.
int64_t DescriptorSize(int fd);

// True when `path` names the very file that `fd` has open (same device, same
// file), not one put in its place since; false when another file, a
// symbolic link or nothing (errno ENOENT) is there. For a lock owner that
// must know its file is still the one the path names.
bool IsSameFile(int fd, const char16_t* path);

// Closes the descriptor; a file opened with kOpenTemporary is deleted now.
// True on success; false (EBADF) for a descriptor that is not open, or with
// the error of a write the system had deferred (EIO, ENOSPC): the descriptor
// is released either way.
// Subject to fault injection (FaultOperation::kClose).
bool Close(int fd);

}  // namespace platform
