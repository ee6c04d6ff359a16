/*
 * Keeps one process-wide table from descriptor number to path, guarded by a mutex. Marking adds or
 * overwrites an entry; the call made before the close takes it out and may unlink the path.
 */
#include "platform/posix/delete_on_close.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <unordered_map>

namespace platform::posix {
namespace {

struct Marks {
    std::mutex lock;
    std::unordered_map<int, std::string> paths;
};

Marks& TheMarks() {
    static Marks marks;
    return marks;
}

}  // namespace

bool RememberDeleteOnClose(int fd, const std::string& nativePath) {
    Marks& marks = TheMarks();
    std::lock_guard<std::mutex> guard(marks.lock);
    try {
        marks.paths[fd] = nativePath;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void DeleteIfMarked(int fd) {
    Marks& marks = TheMarks();
    std::string path;
    {
        std::lock_guard<std::mutex> guard(marks.lock);
        auto it = marks.paths.find(fd);
        if (it == marks.paths.end()) {
            return;
        }
        // The mark goes even if the unlink is then skipped, so a later file given the same
        // descriptor number cannot inherit it.
        path = std::move(it->second);
        marks.paths.erase(it);
    }
    int saved = errno;
    struct stat open, named;
    if (fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino) {
        unlink(path.c_str());
    }
    errno = saved;
}

}  // namespace platform::posix
