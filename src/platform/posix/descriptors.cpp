#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/fault_injection.h"
#include "platform/posix/delete_on_close.h"
#include "platform/posix/failure.h"
#include "platform/posix/native_path.h"
#include "platform/posix/native_status.h"

namespace platform {
namespace {

int ToOsFlags(uint32_t flags) {
    int os = (flags & kOpenReadWrite) ? O_RDWR : (flags & kOpenWriteOnly) ? O_WRONLY : O_RDONLY;
    os |= (flags & kOpenAppend) ? O_APPEND : 0;
    os |= (flags & kOpenCreate) ? O_CREAT : 0;
    os |= (flags & kOpenTruncate) ? O_TRUNC : 0;
    os |= (flags & kOpenExclusive) ? O_EXCL : 0;
    // Never inherited by a child process (_O_NOINHERIT on Windows is opt-in;
    // nothing here wants inheritance).
    return os | O_CLOEXEC;
}

// Descriptor 0 means "not open" to the file object, so 0, 1 and 2 (free when
// the host closed its standard streams) are never handed out.
int MoveAboveStandard(int fd) {
    if (fd > 2) {
        return fd;
    }
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

// Windows refuses to open a directory as a file (EACCES); its reserved device
// names open but are no files, and the system refuses them. Anything else that
// is no regular file (a FIFO, a socket, a block device) is refused the same
// way, with ENODEV, before a descriptor escapes. Once the file is known to be
// regular the non-blocking mode of the open is switched off again.
// `osFlags` are the flags of the open without O_NONBLOCK; F_SETFL takes
// only their status flags (O_APPEND), so no F_GETFL is needed first.
bool RefuseNonFile(int fd, int osFlags) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return posix::FailWithErrno();
    }
    if (S_ISDIR(st.st_mode)) {
        return posix::Fail(EACCES);
    }
    if (!S_ISREG(st.st_mode)) {
        return posix::Fail(ENODEV);
    }
    if (fcntl(fd, F_SETFL, osFlags & ~O_NONBLOCK) != 0) {
        return posix::FailWithErrno();
    }
    return true;
}

int OpenNative(const std::string& native, int osFlags, mode_t mode) {
    int fd;
    // O_NONBLOCK: the open itself never waits. A FIFO without a writer would
    // block a read-only open for ever (and every later conversion behind it);
    // opened without blocking it is seen, and refused, by RefuseNonFile.
    do {
        fd = open(native.c_str(), osFlags | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    // A directory opened for writing fails with EISDIR here, EACCES there.
    if (fd < 0 && errno == EISDIR) {
        errno = EACCES;
    }
    // A FIFO without a reader opened for writing, or a socket: no file either.
    if (fd < 0 && errno == ENXIO) {
        errno = ENODEV;
    }
    return fd < 0 ? fd : MoveAboveStandard(fd);
}

}  // namespace

int Open(const char16_t* path, uint32_t flags, int share, int permission) {
    (void)share;  // POSIX has no share-deny opens; see descriptors.h
    if (detail::TakeFault(FaultOperation::kOpen)) {
        return -1;
    }
    std::string native;
    if (!posix::ToNativePath(path, &native)) {
        posix::FailWithErrno();
        return -1;
    }
    // Read-write or read-only, both under the process umask.
    mode_t mode = (permission & kPermissionWrite) ? 0666 : 0444;
    const int osFlags = ToOsFlags(flags);
    int fd = OpenNative(native, osFlags, mode);
    if (fd < 0) {
        posix::FailWithErrno();
        return -1;
    }
    if (!RefuseNonFile(fd, osFlags)) {
        int saved = errno;
        close(fd);
        posix::Fail(saved);
        return -1;
    }
    if (flags & kOpenSequential) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    if ((flags & kOpenTemporary) && !posix::RememberDeleteOnClose(fd, native)) {
        close(fd);
        posix::Fail(ENOMEM);
        return -1;
    }
    return fd;
}

int Read(int fd, void* buffer, uint32_t count) {
    if (count > INT32_MAX) {
        posix::Fail(EINVAL);
        return -1;
    }
    ssize_t got;
    do {
        got = read(fd, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        posix::FailWithErrno();
    }
    return static_cast<int>(got);
}

int Write(int fd, const void* buffer, uint32_t count) {
    if (detail::TakeFault(FaultOperation::kWrite)) {
        return -1;
    }
    if (count > INT32_MAX) {
        posix::Fail(EINVAL);
        return -1;
    }
    // The runtime's _write on a file writes everything or reports an error;
    // a short POSIX write is continued.
    const char* bytes = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t put = write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            posix::Fail(put < 0 ? errno : ENOSPC);
            return done > 0 ? static_cast<int>(done) : -1;
        }
        done += static_cast<uint32_t>(put);
    }
    return static_cast<int>(done);
}

int32_t Seek(int fd, int32_t offset, int origin) {
    off_t before = lseek(fd, 0, SEEK_CUR);
    off_t after = before < 0 ? -1 : lseek(fd, offset, origin);
    if (after < 0) {
        posix::FailWithErrno();
        return -1;
    }
    if (after > INT32_MAX) {
        lseek(fd, before, SEEK_SET);
        posix::Fail(EINVAL);
        return -1;
    }
    return static_cast<int32_t>(after);
}

int64_t Seek64(int fd, int64_t offset, int origin) {
    off_t after = lseek(fd, static_cast<off_t>(offset), origin);
    if (after < 0) {
        posix::FailWithErrno();
    }
    return static_cast<int64_t>(after);
}

bool Commit(int fd) {
    if (detail::TakeFault(FaultOperation::kFlush)) {
        return false;
    }
    return fsync(fd) == 0 ? true : posix::FailWithErrno();
}

bool DescriptorStatus(int fd, Status* status) {
    if (detail::TakeFault(FaultOperation::kStatus)) {
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return posix::FailWithErrno();
    }
    posix::FillStatus(st, status);
    return true;
}

int64_t DescriptorSize(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        posix::FailWithErrno();
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool Close(int fd) {
    // An injected failure still releases the descriptor, as a close that
    // reports a deferred write error (EIO, ENOSPC on NFS) does.
    const bool injected = detail::TakeFault(FaultOperation::kClose);
    const int injectedError = errno;
    posix::DeleteIfMarked(fd);
    // No retry on EINTR: Linux has released the descriptor either way.
    if (close(fd) != 0) {
        return posix::FailWithErrno();
    }
    return injected ? posix::Fail(injectedError) : true;
}

}  // namespace platform
