#include "platform/directory_search.h"

#include <windows.h>

#include <new>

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

bool NextDirectoryEntry(DirectorySearch* search, DirectoryEntry* next) {
    if (search == nullptr) {
        return win32::FailWithWin32(ERROR_INVALID_HANDLE);
    }
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(search->handle, &data)) {
        // At the end the last system error is ERROR_NO_MORE_FILES (errno ENOENT).
        return win32::FailWithLastError();
    }
    FillEntry(data, next);
    return true;
}

bool CloseDirectorySearch(DirectorySearch* search) {
    if (search == nullptr) {
        return win32::FailWithWin32(ERROR_INVALID_HANDLE);
    }
    bool closed = FindClose(search->handle) != 0;
    DWORD code = GetLastError();
    delete search;
    return closed ? true : win32::FailWithWin32(code);
}

}  // namespace platform
