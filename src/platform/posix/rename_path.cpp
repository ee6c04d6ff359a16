#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "platform/fault_injection.h"
#include "platform/path_ops.h"
#include "platform/posix/cross_device_move.h"
#include "platform/posix/failure.h"
#include "platform/posix/native_path.h"
#include "platform/posix/rename_fallback.h"

namespace platform {

bool RenamePath(const char16_t* from, const char16_t* to) {
    if (detail::TakeFault(FaultOperation::kRename)) {
        return false;
    }
    std::string source, target;
    if (!posix::ToNativePath(from, &source) || !posix::ToNativePath(to, &target)) {
        return posix::FailWithErrno();
    }
    // Never a replace, file or directory: RENAME_NOREPLACE fails with EEXIST.
    bool moved =
        renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
        moved = posix::RenameWithoutReplace(source, target);  // flag refused here
    }
    if (!moved && errno == EXDEV) {
        moved = posix::MoveFileAcrossDevices(source, target);
    }
    return moved ? true : posix::FailWithErrno();
}

bool ReplacePath(const char16_t* from, const char16_t* to) {
    if (detail::TakeFault(FaultOperation::kRename)) {
        return false;
    }
    std::string source, target;
    if (!posix::ToNativePath(from, &source) || !posix::ToNativePath(to, &target)) {
        return posix::FailWithErrno();
    }
    // rename(2) would replace a read-only file or an empty directory; a
    // read-only file cannot be replaced on Windows, and neither can a
    // directory by a file.
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return posix::Fail(EISDIR);
        }
        if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) {
            return posix::Fail(EACCES);
        }
    }
    return rename(source.c_str(), target.c_str()) == 0 ? true : posix::FailWithErrno();
}

}  // namespace platform
