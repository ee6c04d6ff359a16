// Translation of the OS status record into the system's Status.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include "platform/file_status.h"

namespace platform::posix {

// A tick is 100 ns, so 250 ns adds 2 and the rest is dropped. The seconds are widened before the
// multiplication so that it runs in 64 bits.
inline FileTime ToFileTime(const timespec& t) {
    return FileTime{kUnixEpochTicks + static_cast<int64_t>(t.tv_sec) * kTicksPerSecond +
                    t.tv_nsec / 100};
}

// Of the permissions only the owner's bits pass; a socket, FIFO or block device gets no type bit
// at all.
inline uint32_t ToMode(mode_t m) {
    uint32_t mode = S_ISREG(m)   ? kModeRegular
                    : S_ISDIR(m) ? kModeDirectory
                    : S_ISCHR(m) ? kModeCharDevice
                                 : 0;
    mode |= (m & S_IRUSR) ? kModeOwnerRead : 0;
    mode |= (m & S_IWUSR) ? kModeOwnerWrite : 0;
    mode |= (m & S_IXUSR) ? kModeOwnerExecute : 0;
    return mode;
}

inline void FillStatus(const struct stat& st, Status* status) {
    status->mode = ToMode(st.st_mode);
    status->size = static_cast<int64_t>(st.st_size);
    status->lastWrite = ToFileTime(st.st_mtim);
    status->lastAccess = ToFileTime(st.st_atim);
}

}  // namespace platform::posix
