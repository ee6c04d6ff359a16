// Translation of the runtime's status record and of a path's attributes into
// the system's Status.
#pragma once

#include <sys/stat.h>
#include <windows.h>

#include <cwctype>
#include <string>

#include "platform/file_status.h"
#include "platform/win32/failure.h"

namespace platform::win32 {

inline FileTime FromUnixSeconds(long long seconds) {
    return FileTime{kUnixEpochTicks + seconds * kTicksPerSecond};
}

inline void FillStatus(const struct _stat64& st, Status* status) {
    uint32_t type = st.st_mode & _S_IFMT;
    status->mode = type == _S_IFREG   ? kModeRegular
                   : type == _S_IFDIR ? kModeDirectory
                   : type == _S_IFCHR ? kModeCharDevice
                                      : 0;
    status->mode |= st.st_mode & (kModeOwnerRead | kModeOwnerWrite | kModeOwnerExecute);
    status->size = st.st_size;
    status->lastWrite = FromUnixSeconds(st.st_mtime);
    status->lastAccess = FromUnixSeconds(st.st_atime);
}

// The mode _wstat64 gives for these attributes: readable always, writable
// unless read-only, executable for a directory and for a program's name
// (.exe, .bat, .cmd, .com); times at full resolution.
inline void FillStatus(const WIN32_FILE_ATTRIBUTE_DATA& data, const std::wstring& name,
                       Status* status) {
    const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::wstring extension = name.size() >= 4 ? name.substr(name.size() - 4) : std::wstring();
    for (wchar_t& c : extension) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    const bool program = extension == L".exe" || extension == L".bat" || extension == L".cmd" ||
                         extension == L".com";
    status->mode = (directory ? kModeDirectory : kModeRegular) | kModeOwnerRead;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        status->mode |= kModeOwnerWrite;
    }
    if (directory || program) {
        status->mode |= kModeOwnerExecute;
    }
    status->size = directory
                       ? 0
                       : static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                              data.nFileSizeLow);
    status->lastWrite.ticks = TicksOf(data.ftLastWriteTime);
    status->lastAccess.ticks = TicksOf(data.ftLastAccessTime);
}

}  // namespace platform::win32
