#include "platform/directory_search.h"

#include <windows.h>

#include <new>

#include "platform/fault_injection.h"
#include "platform/win32/failure.h"
#include "platform/win32/system_path.h"

namespace platform {

class DirectorySearch {
  public:
    HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

// A reparse point (junction, symbolic link) is reported as a link, never as
// the directory it may point to, so a tree walk does not leave the tree.
void FillEntry(const WIN32_FIND_DATAW& data, DirectoryEntry* entry) {
    entry->name.assign(reinterpret_cast<const char16_t*>(data.cFileName));
    entry->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                         !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    entry->lastWrite.ticks = win32::TicksOf(data.ftLastWriteTime);
}

}  // namespace

DirectorySearch* OpenDirectorySearch(const char16_t* searchPath, DirectoryEntry* first) {
    if (detail::TakeFault(FaultOperation::kSearchOpen)) {
        return nullptr;
    }
    if (searchPath == nullptr) {
        win32::FailWithWin32(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* search = new (std::nothrow) DirectorySearch;
    if (search == nullptr) {
        win32::FailWithWin32(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Patterns match as the system matches them: case-insensitively, and
    // "*.*" matches every name.
    WIN32_FIND_DATAW data;
    search->handle = FindFirstFileW(win32::SystemPath(searchPath).c_str(), &data);
    if (search->handle == INVALID_HANDLE_VALUE) {
        win32::FailWithLastError();
        delete search;
        return nullptr;
    }
    FillEntry(data, first);
    return search;
}

SearchStep NextDirectoryEntry(DirectorySearch* search, DirectoryEntry* next) {
    if (search == nullptr) {
        win32::FailWithWin32(ERROR_INVALID_HANDLE);
        return SearchStep::kFailed;
    }
    if (detail::TakeFault(FaultOperation::kSearchNext)) {
        return SearchStep::kFailed;
    }
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(search->handle, &data)) {
        // Only ERROR_NO_MORE_FILES (errno ENOENT) is the end; anything else
        // means the directory could not be read on.
        const DWORD code = GetLastError();
        win32::FailWithWin32(code);
        return code == ERROR_NO_MORE_FILES ? SearchStep::kEnd : SearchStep::kFailed;
    }
    FillEntry(data, next);
    return SearchStep::kEntry;
}

bool CloseDirectorySearch(DirectorySearch* search) {
    if (search == nullptr) {
        return win32::FailWithWin32(ERROR_INVALID_HANDLE);
    }
    const bool injected = detail::TakeFault(FaultOperation::kSearchClose);
    const int injectedErrno = errno;
    bool closed = FindClose(search->handle) != 0;
    DWORD code = GetLastError();
    delete search;
    if (injected && closed) {
        errno = injectedErrno;
        return false;
    }
    return closed ? true : win32::FailWithWin32(code);
}

}  // namespace platform
