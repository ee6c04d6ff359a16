/*
 * Moves a name by a hard link or, failing that, by a claim on the target, with lstat deciding
 * first whether the source is a directory; a link to one takes the file route.
 */
#include "platform/posix/rename_fallback.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/failure.h"

namespace platform::posix {
namespace {

// Undoes a claim on the target name after the real rename failed, keeping
// the rename's errno.
bool ReleaseClaim(const std::string& to, bool directory) {
    int saved = errno;
    directory ? rmdir(to.c_str()) : unlink(to.c_str());
    return Fail(saved);
}

}  // namespace

bool RenameWithoutReplace(const std::string& from, const std::string& to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
        return FailWithErrno();
    }
    bool directory = S_ISDIR(st.st_mode);
    if (!directory) {
        if (link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            return true;
        }
        // A claim would not help against these, and EXDEV has to reach RenamePath, which then
        // tries a move across devices.
        if (errno == EEXIST || errno == ENOENT || errno == EXDEV) {
            return FailWithErrno();
        }
    }
    int claim = directory ? mkdir(to.c_str(), 0700)
                          : open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0) {
        return FailWithErrno();
    }
    if (!directory) {
        // mkdir gives 0, which is not a descriptor, so only a file's claim is closed.
        close(claim);
    }
    return rename(from.c_str(), to.c_str()) == 0 ? true : ReleaseClaim(to, directory);
}

}  // namespace platform::posix
