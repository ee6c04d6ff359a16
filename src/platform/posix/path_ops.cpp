/*
 * Runs file system operations on UTF-16 paths, with some refusals that follow Windows rather than
 * POSIX. Those that reach the file system convert the path to native bytes first, then make their
 * system calls and report a failure through the posix helpers, whose false result they return.
 * Link tests and file deletion examine the name itself with lstat, while status, access and mode
 * changes follow links to their target.
 */
#include "platform/path_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/descriptors.h"
#include "platform/fault_injection.h"
#include "platform/posix/failure.h"
#include "platform/posix/native_path.h"
#include "platform/posix/native_status.h"

namespace platform {
namespace {

bool Native(const char16_t* path, std::string* native) {
    return posix::ToNativePath(path, native) ? true : posix::FailWithErrno();
}

bool StatNative(const char16_t* path, struct stat* st, std::string* native) {
    if (!Native(path, native)) {
        return false;
    }
    return stat(native->c_str(), st) == 0 ? true : posix::FailWithErrno();
}

bool MakeDirWithMode(const char16_t* path, mode_t mode) {
    // An injected fault ends the call before the path is even looked at, so nothing is created.
    if (detail::TakeFault(FaultOperation::kMakeDirectory)) {
        return false;
    }
    std::string native;
    if (!Native(path, &native)) {
        return false;
    }
    // The process umask can still clear bits of mode, but it adds none.
    return mkdir(native.c_str(), mode) == 0 ? true : posix::FailWithErrno();
}

}  // namespace

// Follows links, so a dangling link fails; *status is written only on success.
bool PathStatus(const char16_t* path, Status* status) {
    if (detail::TakeFault(FaultOperation::kStatus)) {
        return false;
    }
    std::string native;
    struct stat st;
    if (!StatNative(path, &st, &native)) {
        return false;
    }
    posix::FillStatus(st, status);
    return true;
}

bool IsLink(const char16_t* path) {
    std::string native;
    if (!Native(path, &native)) {
        return false;
    }
    // A final slash would make lstat resolve the link.
    while (native.size() > 1 && native.back() == '/') {
        // "link//" shrinks to "link", while the root stays "/", since an empty path would make
        // lstat fail.
        native.pop_back();
    }
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) {
        return posix::FailWithErrno();
    }
    return S_ISLNK(st.st_mode) ? true : posix::Fail(EINVAL);
}

bool PathAccess(const char16_t* path, int mode) {
    if (mode != kAccessExists && mode != kAccessWrite && mode != kAccessRead &&
        mode != kAccessReadWrite) {
        return posix::Fail(EINVAL);
    }
    std::string native;
    struct stat st;
    if (!StatNative(path, &st, &native)) {
        return false;
    }
    // The owner's bits, not access(2): root would be granted everything.
    bool readable = (st.st_mode & S_IRUSR) != 0;
    bool writable = (st.st_mode & S_IWUSR) != 0;
    // A right that mode does not ask for counts as granted, so only the requested ones can refuse.
    bool granted = (!(mode & kAccessRead) || readable) && (!(mode & kAccessWrite) || writable);
    return granted ? true : posix::Fail(EACCES);
}

bool ChangeMode(const char16_t* path, int permission) {
    std::string native;
    struct stat st;
    if (!StatNative(path, &st, &native)) {
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    // Write permission is given to the owner alone but taken from everyone: 0664 becomes 0444
    // without it, and 0644 when it is given again.
    mode = (permission & kPermissionWrite) ? (mode | S_IWUSR) : (mode & ~mode_t{0222});
    return chmod(native.c_str(), mode) == 0 ? true : posix::FailWithErrno();
}

bool UnlinkFile(const char16_t* path) {
    std::string native;
    if (!Native(path, &native)) {
        return false;
    }
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) {
        return posix::FailWithErrno();
    }
    // A read-only file cannot be deleted on Windows; POSIX would let its
    // owner (and root) delete it. A directory is no file to delete either.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))) {
        return posix::Fail(EACCES);
    }
    return unlink(native.c_str()) == 0 ? true : posix::FailWithErrno();
}

bool MakeDir(const char16_t* path) {
    return MakeDirWithMode(path, 0777);
}

bool MakePrivateDir(const char16_t* path) {
    // The mode goes in with mkdir itself, so there is no moment at which group or others have
    // access.
    return MakeDirWithMode(path, 0700);
}

bool FlushDirectory(const char16_t* path) {
    if (detail::TakeFault(FaultOperation::kFlush)) {
        return false;
    }
    std::string native;
    if (!Native(path, &native)) {
        return false;
    }
    int fd;
    do {
        fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return posix::FailWithErrno();
    }
    // A file system that cannot flush a directory (EINVAL) keeps its
    // directories by other means; nothing more can be done there.
    const bool flushed = fsync(fd) == 0 || errno == EINVAL;
    // close may overwrite errno, so the error from fsync is kept first.
    const int saved = errno;
    close(fd);
    return flushed ? true : posix::Fail(saved);
}

// Compares unit by unit, so case and the kind of separator count. Neither pointer may be null.
bool IsSameFileName(const char16_t* a, const char16_t* b) {
    return std::u16string_view(a) == std::u16string_view(b);
}

bool RemoveDir(const char16_t* path) {
    std::string native;
    if (!Native(path, &native)) {
        return false;
    }
    // rmdir removes only an empty directory and refuses a link to one.
    return rmdir(native.c_str()) == 0 ? true : posix::FailWithErrno();
}

}  // namespace platform
