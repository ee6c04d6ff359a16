#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fault_injection.h"
#include "platform/path_ops.h"
#include "platform/posix/cross_device_move.h"
#include "platform/posix/failure.h"
#include "platform/posix/native_path.h"

namespace platform {
namespace {

// Undoes a claim on the target name after the real rename failed, keeping
// the rename's errno.
bool ReleaseClaim(const std::string& to, bool directory) {
    int saved = errno;
    directory ? rmdir(to.c_str()) : unlink(to.c_str());
    return posix::Fail(saved);
}

// For file systems that refuse RENAME_NOREPLACE. A file is hard-linked under
// the new name (link never replaces) and its old name removed. Where links
// are not possible, and for directories, the target name is first claimed
// exclusively (an empty file or directory of our own) and the rename then
// replaces only that claim; whatever existed before makes the claim fail
// with EEXIST. So nothing that was there is ever replaced.
bool RenameWithoutFlag(const std::string& from, const std::string& to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
        return posix::FailWithErrno();
    }
    bool directory = S_ISDIR(st.st_mode);
    if (!directory) {
        if (link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            return true;
        }
        if (errno == EEXIST || errno == ENOENT || errno == EXDEV) {
            return posix::FailWithErrno();
        }
    }
    int claim = directory ? mkdir(to.c_str(), 0700)
                          : open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0) {
        return posix::FailWithErrno();
    }
    if (!directory) {
        close(claim);
    }
    return rename(from.c_str(), to.c_str()) == 0 ? true : ReleaseClaim(to, directory);
}

}  // namespace

bool RenamePath(const char16_t* from, const char16_t* to) {
    if (detail::TakeFault(FaultOperation::kRename)) {
        return false;
    }
    std::string source, target;
    if (!posix::ToNativePath(from, &source) || !posix::ToNativePath(to, &target)) {
        return posix::FailWithErrno();
    }
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        return RenameWithoutFlag(source, target);
    }
    if (errno == EXDEV) {
        return posix::MoveFileAcrossDevices(source, target);
    }
    return posix::FailWithErrno();
}

}  // namespace platform
