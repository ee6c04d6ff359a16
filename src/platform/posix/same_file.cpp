#include <sys/stat.h>

#include <string>

#include "platform/descriptors.h"
#include "platform/posix/failure.h"
#include "platform/posix/native_path.h"

namespace platform {

bool IsSameFile(int fd, const char16_t* path) {
    std::string native;
    if (!posix::ToNativePath(path, &native)) {
        return posix::FailWithErrno();
    }
    struct stat open {};
    struct stat named {};
    // lstat: a link put in the file's place is not the file.
    if (fstat(fd, &open) != 0 || lstat(native.c_str(), &named) != 0) {
        return posix::FailWithErrno();
    }
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace platform
