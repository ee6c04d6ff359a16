#include "platform/directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/fault_injection.h"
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
// its target. An entry that vanished since readdir keeps its d_type; any
// other failure of lstat leaves its kind unknown, which fails the step.
bool FillEntry(int dirFd, const dirent* d, DirectoryEntry* entry) {
    entry->name = posix::FromNativeName(d->d_name, strlen(d->d_name));
    struct stat st;
    if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry->isDirectory = S_ISDIR(st.st_mode);
        entry->lastWrite = posix::ToFileTime(st.st_mtim);
        return true;
    }
    if (errno != ENOENT) {
        return posix::FailWithErrno();
    }
    entry->isDirectory = d->d_type == DT_DIR;
    entry->lastWrite = FileTime{};
    return true;
}

SearchStep ReadMatching(DirectorySearch* search, DirectoryEntry* entry) {
    for (;;) {
        errno = 0;
        const dirent* d = readdir(search->dir);
        if (d == nullptr) {
            if (errno != 0) {
                posix::FailWithErrno();
                return SearchStep::kFailed;
            }
            posix::Fail(ENOENT);
            return SearchStep::kEnd;
        }
        if (search->matchAll || posix::WildcardMatch(search->pattern.c_str(), d->d_name)) {
            return FillEntry(dirfd(search->dir), d, entry) ? SearchStep::kEntry
                                                           : SearchStep::kFailed;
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
    if (detail::TakeFault(FaultOperation::kSearchOpen)) {
        return nullptr;
    }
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
        found = search->dir != nullptr ? ReadMatching(search, first) == SearchStep::kEntry
                                       : posix::FailWithErrno();
    }
    if (!found) {
        int saved = errno;
        CloseDirectorySearch(search);
        posix::Fail(saved);
        return nullptr;
    }
    return search;
}

SearchStep NextDirectoryEntry(DirectorySearch* search, DirectoryEntry* next) {
    if (search == nullptr) {
        posix::Fail(EBADF);
        return SearchStep::kFailed;
    }
    if (detail::TakeFault(FaultOperation::kSearchNext)) {
        return SearchStep::kFailed;
    }
    if (search->dir == nullptr) {
        posix::Fail(ENOENT);  // the single entry was the first
        return SearchStep::kEnd;
    }
    return ReadMatching(search, next);
}

bool CloseDirectorySearch(DirectorySearch* search) {
    if (search == nullptr) {
        return posix::Fail(EBADF);
    }
    const bool injected = detail::TakeFault(FaultOperation::kSearchClose);
    int saved = errno;
    bool closed = search->dir == nullptr || closedir(search->dir) == 0;
    if (!closed) {
        saved = errno;
    }
    delete search;
    return closed && !injected ? true : posix::Fail(saved);
}

}  // namespace platform
