#include "platform/directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/posix/failure.h"
#include "platform/posix/native_path.h"
#include "platform/posix/native_status.h"
#include "platform/posix/wildcard.h"

namespace platform {

class DirectorySearch {
  public:
    DIR* dir = nullptr;     // null for a search that names one entry
    std::string pattern;    // last component of the search path
    bool matchAll = false;  // "*" or "*.*"
};

namespace {

// The directory to read and the pattern in the search path's last component.
struct SearchParts {
    std::string dir;
    std::string last;
};

SearchParts SplitSearchPath(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos) {
        return SearchParts{std::string(1, '.'), native};
    }
    return SearchParts{native.substr(0, slash == 0 ? 1 : slash), native.substr(slash + 1)};
}

// The entry's type and time from lstat, so a symbolic link is not taken for
// its target. An entry that vanished since readdir keeps its d_type.
void FillEntry(int dirFd, const dirent* d, DirectoryEntry* entry) {
    entry->name = posix::FromNativeName(d->d_name, strlen(d->d_name));
    struct stat st;
    if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry->isDirectory = S_ISDIR(st.st_mode);
        entry->lastWrite = posix::ToFileTime(st.st_mtim);
    } else {
        entry->isDirectory = d->d_type == DT_DIR;
        entry->lastWrite = FileTime{};
    }
}

bool ReadMatching(DirectorySearch* search, DirectoryEntry* entry) {
    for (;;) {
        errno = 0;
        const dirent* d = readdir(search->dir);
        if (d == nullptr) {
            return errno != 0 ? posix::FailWithErrno() : posix::Fail(ENOENT);
        }
        if (search->matchAll || posix::WildcardMatch(search->pattern.c_str(), d->d_name)) {
            FillEntry(dirfd(search->dir), d, entry);
            return true;
        }
    }
}

// A search path without wildcards names one entry (FindFirstFileW on a plain
// path reports just that file or directory).
bool StatOne(const std::string& native, const std::string& last, DirectoryEntry* entry) {
    struct stat st;
    if (last.empty() || lstat(native.c_str(), &st) != 0) {
        return posix::Fail(last.empty() ? ENOENT : errno);
    }
    entry->name = posix::FromNativeName(last);
    entry->isDirectory = S_ISDIR(st.st_mode);
    entry->lastWrite = posix::ToFileTime(st.st_mtim);
    return true;
}

}  // namespace

DirectorySearch* OpenDirectorySearch(const char16_t* searchPath, DirectoryEntry* first) {
    std::string native;
    auto* search = new (std::nothrow) DirectorySearch;
    if (search == nullptr || !posix::ToNativePath(searchPath, &native)) {
        posix::Fail(search == nullptr ? ENOMEM : EINVAL);
        delete search;
        return nullptr;
    }
    SearchParts parts = SplitSearchPath(native);
    search->pattern = parts.last;
    bool found;
    if (search->pattern.find_first_of("*?") == std::string::npos) {
        found = StatOne(native, search->pattern, first);
    } else {
        search->matchAll = search->pattern == "*" || search->pattern == "*.*";
        search->dir = opendir(parts.dir.c_str());
        found = search->dir != nullptr ? ReadMatching(search, first) : posix::FailWithErrno();
    }
    if (!found) {
        int saved = errno;
        CloseDirectorySearch(search);
        posix::Fail(saved);
        return nullptr;
    }
    return search;
}

bool NextDirectoryEntry(DirectorySearch* search, DirectoryEntry* next) {
    if (search == nullptr) {
        return posix::Fail(EBADF);
    }
    if (search->dir == nullptr) {
        return posix::Fail(ENOENT);  // the single entry was the first
    }
    return ReadMatching(search, next);
}

bool CloseDirectorySearch(DirectorySearch* search) {
    if (search == nullptr) {
        return posix::Fail(EBADF);
    }
    bool closed = search->dir == nullptr || closedir(search->dir) == 0;
    int saved = errno;
    delete search;
    return closed ? true : posix::Fail(saved);
}

}  // namespace platform
