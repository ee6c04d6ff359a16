#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/descriptors.h"
#include "platform/posix/failure.h"

namespace platform {
namespace {

constexpr int kLockAttempts = 10;  // _LK_LOCK: ten tries, a second apart

// Open-file-description locks (F_OFD_SETLK) rather than classic fcntl locks:
// like Windows byte-range locks they belong to the open file, so two
// descriptors of one process exclude each other, and closing one descriptor
// does not drop the locks taken through another. A read-only descriptor can
// only take a shared lock, which still excludes every writable locker.
bool TryLock(int fd, short type, off_t start, off_t count) {
    int access = fcntl(fd, F_GETFL);
    if (access < 0) {
        return false;
    }
    struct flock range = {};
    range.l_type = (type == F_WRLCK && (access & O_ACCMODE) == O_RDONLY) ? F_RDLCK : type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = count;
    return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

bool Refused() {
    return errno == EAGAIN || errno == EACCES;
}

}  // namespace

bool Lock(int fd, LockMode mode, int32_t count) {
    if (count < 0) {
        return posix::Fail(EINVAL);
    }
    off_t start = lseek(fd, 0, SEEK_CUR);
    if (start < 0) {
        return posix::FailWithErrno();
    }
    if (count == 0) {
        return true;  // an l_len of 0 would mean "to the end and beyond"
    }
    if (mode == LockMode::kUnlock) {
        return TryLock(fd, F_UNLCK, start, count) ? true : posix::Fail(EACCES);
    }
    int attempts = mode == LockMode::kRetrying ? kLockAttempts : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (TryLock(fd, F_WRLCK, start, count)) {
            return true;
        }
        if (!Refused()) {
            return posix::FailWithErrno();
        }
        if (attempt < attempts) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    return posix::Fail(mode == LockMode::kRetrying ? EDEADLK : EACCES);
}

}  // namespace platform
