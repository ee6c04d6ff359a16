#include "platform/descriptors.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/locking.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>
#include <memory>
#include <new>

#include "platform/fault_injection.h"
#include "platform/win32/device_names.h"
#include "platform/win32/failure.h"
#include "platform/win32/status.h"
#include "platform/win32/system_path.h"

// The runtime's own flag values are the layer's (descriptors.h), so flags
// pass through unchanged.
static_assert(platform::kOpenCreate == _O_CREAT && platform::kOpenExclusive == _O_EXCL &&
              platform::kOpenTruncate == _O_TRUNC && platform::kOpenBinary == _O_BINARY &&
              platform::kOpenTemporary == _O_TEMPORARY && platform::kOpenAppend == _O_APPEND &&
              platform::kOpenSequential == _O_SEQUENTIAL && platform::kOpenText == _O_TEXT);
static_assert(platform::kShareDenyReadWrite == _SH_DENYRW &&
              platform::kShareDenyWrite == _SH_DENYWR && platform::kShareDenyRead == _SH_DENYRD &&
              platform::kShareDenyNone == _SH_DENYNO);
static_assert(platform::kPermissionRead == _S_IREAD && platform::kPermissionWrite == _S_IWRITE);
static_assert(static_cast<int>(platform::LockMode::kUnlock) == _LK_UNLCK &&
              static_cast<int>(platform::LockMode::kRetrying) == _LK_LOCK &&
              static_cast<int>(platform::LockMode::kNoWait) == _LK_NBLCK);

namespace platform {
namespace {

// Descriptor 0 means "not open" to the file object: 0, 1 and 2 (free when the
// host has no standard streams) are never handed out.
int MoveAboveStandard(int fd) {
    int low[3];
    int lowCount = 0;
    while (fd >= 0 && fd <= 2 && lowCount < 3) {
        low[lowCount++] = fd;
        fd = _dup(fd);
    }
    int saved = errno;
    for (int i = 0; i < lowCount; ++i) {
        _close(low[i]);
    }
    errno = saved;
    return fd > 2 ? fd : -1;
}

// A character device or a pipe that got past the name check is no file.
bool RefuseNonFile(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD type = GetFileType(h);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        return win32::FailWith(ERROR_ACCESS_DENIED, ENODEV);
    }
    return true;
}

}  // namespace

int Open(const char16_t* path, uint32_t flags, int share, int permission) {
    if (detail::TakeFault(FaultOperation::kOpen)) {
        return -1;
    }
    if (path == nullptr) {
        win32::FailWithWin32(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (win32::IsDevicePath(win32::Wide(path))) {
        win32::FailWith(ERROR_ACCESS_DENIED, ENODEV);
        return -1;
    }
    int osFlags = static_cast<int>(flags) | _O_NOINHERIT;
    if (!(flags & (kOpenText | kOpenBinary))) {
        osFlags |= _O_BINARY;  // never the runtime's default text mode
    }
    int fd = -1;
    errno_t rc = _wsopen_s(&fd, win32::SystemPath(path).c_str(), osFlags, share,
                           permission & (_S_IREAD | _S_IWRITE));
    if (rc != 0 || fd < 0) {
        errno = rc != 0 ? rc : errno;
        return -1;
    }
    if (!RefuseNonFile(fd)) {
        _close(fd);
        errno = ENODEV;
        return -1;
    }
    fd = MoveAboveStandard(fd);
    return fd;
}

int Read(int fd, void* buffer, uint32_t count) {
    if (count > INT32_MAX) {
        win32::FailWithWin32(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return _read(fd, buffer, count);
}

int Write(int fd, const void* buffer, uint32_t count) {
    if (detail::TakeFault(FaultOperation::kWrite)) {
        return -1;
    }
    if (count > INT32_MAX) {
        win32::FailWithWin32(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const char* bytes = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        int put = _write(fd, bytes + done, count - done);
        if (put <= 0) {
            if (put == 0) {
                errno = ENOSPC;
            }
            return done > 0 ? static_cast<int>(done) : -1;
        }
        done += static_cast<uint32_t>(put);
    }
    return static_cast<int>(done);
}

int64_t CopyFileBytes(int from, int64_t fromOffset, int to, uint32_t count) {
    if (detail::TakeFault(FaultOperation::kWrite)) {
        return -1;
    }
    // No kernel copy between two descriptors here: through a buffer, with
    // the source's position put back afterwards.
    const long long kept = _lseeki64(from, 0, SEEK_CUR);
    if (kept < 0 || _lseeki64(from, fromOffset, SEEK_SET) < 0) {
        return 0;  // cannot be read at all: nothing copied
    }
    constexpr uint32_t kChunk = 1u << 20;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
    int64_t copied = buffer ? 0 : -1;
    while (buffer && static_cast<uint64_t>(copied) < count) {
        const uint64_t left = count - static_cast<uint64_t>(copied);
        const auto want = static_cast<uint32_t>(left < kChunk ? left : kChunk);
        const int got = _read(from, buffer.get(), want);
        if (got <= 0) {
            break;  // the end of the file, or a read error: what came so far counts
        }
        const char* bytes = buffer.get();
        int done = 0;
        while (done < got) {
            const int put = _write(to, bytes + done, static_cast<unsigned>(got - done));
            if (put <= 0) {
                if (put == 0) {
                    errno = ENOSPC;
                }
                copied = -1;
                break;
            }
            done += put;
        }
        if (copied < 0) {
            break;
        }
        copied += got;
    }
    const int error = errno;
    _lseeki64(from, kept, SEEK_SET);
    errno = error;
    if (!buffer) {
        errno = ENOMEM;
    }
    return copied;
}

int32_t Seek(int fd, int32_t offset, int origin) {
    // _lseek takes and answers a 32-bit long; a position beyond it is refused
    // with EINVAL and the position kept, checked here through _lseeki64 so
    // that every runtime (msvcrt, ucrt, Wine's) answers the same.
    long long before = _lseeki64(fd, 0, SEEK_CUR);
    if (before < 0) {
        return -1;
    }
    long long after = _lseeki64(fd, offset, origin);
    if (after < 0) {
        return -1;
    }
    if (after > INT32_MAX) {
        _lseeki64(fd, before, SEEK_SET);
        errno = EINVAL;
        return -1;
    }
    return static_cast<int32_t>(_lseek(fd, 0, SEEK_CUR));
}

int64_t Seek64(int fd, int64_t offset, int origin) {
    return _lseeki64(fd, offset, origin);
}

bool Lock(int fd, LockMode mode, int32_t count) {
    if (count < 0) {
        return win32::Fail(EINVAL);
    }
    if (count == 0) {
        return true;
    }
    if (mode == LockMode::kUnlock) {
        // Unlocking a range that is not locked fails, as Windows does.
        return _locking(fd, _LK_UNLCK, count) == 0 ? true : win32::Fail(EACCES);
    }
    // _LK_LOCK's ten tries a second apart are made here with _LK_NBLCK, so
    // that the wait is the one asked for on every runtime (Wine's msvcrt
    // waits a millisecond between tries).
    const int attempts = mode == LockMode::kRetrying ? 10 : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (_locking(fd, _LK_NBLCK, count) == 0) {
            return true;
        }
        if (attempt < attempts) {
            Sleep(1000);
        }
    }
    return win32::Fail(mode == LockMode::kRetrying ? EDEADLOCK : EACCES);
}

bool Commit(int fd) {
    if (detail::TakeFault(FaultOperation::kFlush)) {
        return false;
    }
    // _commit is FlushFileBuffers on the descriptor's handle.
    return _commit(fd) == 0;
}

bool DescriptorStatus(int fd, Status* status) {
    if (detail::TakeFault(FaultOperation::kStatus)) {
        return false;
    }
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0) {
        return false;
    }
    win32::FillStatus(st, status);
    // Full resolution times from the handle (_fstat64 has whole seconds).
    FILETIME access, write;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h != INVALID_HANDLE_VALUE && GetFileTime(h, nullptr, &access, &write)) {
        status->lastWrite.ticks = win32::TicksOf(write);
        status->lastAccess.ticks = win32::TicksOf(access);
    }
    return true;
}

int64_t DescriptorSize(int fd) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0) {
        return -1;
    }
    return st.st_size;
}

bool Close(int fd) {
    // An injected failure still releases the descriptor, as a close that
    // reports a deferred write error does.
    const bool injected = detail::TakeFault(FaultOperation::kClose);
    const int injectedError = errno;
    // A file opened with _O_TEMPORARY is deleted by the system now.
    if (_close(fd) != 0) {
        return false;
    }
    if (injected) {
        errno = injectedError;
        return false;
    }
    return true;
}

}  // namespace platform
