// Translation of the runtime's status record into the system's Status.
#pragma once

#include <sys/stat.h>

#include "platform/file_status.h"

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

}  // namespace platform::win32
