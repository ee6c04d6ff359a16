#include "platform/lock_marks.h"

#include <cerrno>

#include "platform/descriptors.h"
#include "platform/path_ops.h"

namespace platform {
namespace {

// The locked byte lies past the text: Windows locks are mandatory, and a
// lock on the text would keep others from reading what kind the mark is.
constexpr int32_t kLockOffset = 4096;
constexpr size_t kLongestKind = 256;

bool LockNoWait(int fd) {
    return Seek(fd, kLockOffset, kSeekStart) == kLockOffset && Lock(fd, LockMode::kNoWait, 1);
}

bool HoldsKind(int fd, std::string_view kind) {
    char text[kLongestKind + 1];
    const int n = Read(fd, text, sizeof text);
    return n >= 0 && static_cast<size_t>(n) == kind.size() &&
           std::string_view(text, kind.size()) == kind;
}

// Closes and fails with `error`, whatever the close leaves in errno.
bool CloseFailing(int fd, int error) {
    Close(fd);
    errno = error;
    return false;
}

}  // namespace

bool LockMark::Create(const char16_t* path, std::string_view kind) {
    if (kind.empty() || kind.size() > kLongestKind) {
        errno = EINVAL;
        return false;
    }
    const int fd = Open(path, kOpenReadWrite | kOpenCreate | kOpenExclusive | kOpenBinary,
                        kShareDenyNone, kPermissionRead | kPermissionWrite);
    if (fd < 0) {
        if (errno != EEXIST) {
            return false;
        }
        if (ClaimAbandoned(path, kind)) {
            return true;
        }
        errno = EEXIST;
        return false;
    }
    // Nobody takes the new file's lock before this: a claimer locks only a
    // mark it found the kind in, and the kind comes after the lock.
    if (!LockNoWait(fd) || Seek(fd, 0, kSeekStart) != 0 ||
        Write(fd, kind.data(), static_cast<uint32_t>(kind.size())) !=
            static_cast<int>(kind.size())) {
        const int error = errno;
        Close(fd);
        UnlinkFile(path);
        errno = error;
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

bool LockMark::ClaimAbandoned(const char16_t* path, std::string_view kind) {
    const int fd = Open(path, kOpenReadWrite | kOpenBinary, kShareDenyNone, kPermissionRead);
    if (fd < 0) {
        return false;
    }
    if (!HoldsKind(fd, kind)) {
        return CloseFailing(fd, EINVAL);
    }
    if (!LockNoWait(fd)) {
        return CloseFailing(fd, EBUSY);
    }
    // An owner that was releasing deleted the mark before dropping the lock:
    // then the path names nothing, or already another run's new mark.
    if (!IsSameFile(fd, path)) {
        return CloseFailing(fd, EBUSY);
    }
    m_fd = fd;
    m_path = path;
    return true;
}

void LockMark::Release() {
    if (m_fd == 0) {
        return;
    }
    // Deleted while the lock is still held (POSIX), so that nobody can find
    // it free and take its owner for gone. Windows refuses to delete an open
    // file; there it goes right after the close.
    const bool deleted = UnlinkFile(m_path.c_str());
    Close(m_fd);
    if (!deleted) {
        UnlinkFile(m_path.c_str());
    }
    m_fd = 0;
    m_path.clear();
}

void LockMark::Drop() {
    if (m_fd != 0) {
        Close(m_fd);
        m_fd = 0;
        m_path.clear();
    }
}

}  // namespace platform
