#include <io.h>
#include <windows.h>

#include "platform/descriptors.h"
#include "platform/win32/failure.h"

namespace platform {

// The volume serial number and the file index name one file for as long as
// it exists; a file put in its place gets another index.
bool IsSameFile(int fd, const char16_t* path) {
    if (path == nullptr) {
        return win32::FailWithWin32(ERROR_INVALID_PARAMETER);
    }
    HANDLE open = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION a{};
    if (open == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(open, &a)) {
        return win32::FailWithLastError();
    }
    // No access asked: the query works beside any sharing mode; a reparse
    // point is opened itself, never followed.
    HANDLE named = CreateFileW(
        win32::Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return win32::FailWithLastError();
    }
    BY_HANDLE_FILE_INFORMATION b{};
    const BOOL known = GetFileInformationByHandle(named, &b);
    const DWORD code = GetLastError();
    CloseHandle(named);
    if (!known) {
        return win32::FailWithWin32(code);
    }
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace platform
