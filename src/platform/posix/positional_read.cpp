/*
 * Reads at a given offset of a borrowed descriptor with pread, which leaves the descriptor's file
 * position alone.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/positional_read.h"

namespace platform {

std::unique_ptr<PositionalReader> PositionalReader::Open(int fd) {
    return std::unique_ptr<PositionalReader>(new PositionalReader(fd));
}

// The descriptor belongs to the caller: nothing to close.
PositionalReader::~PositionalReader() = default;

// pread may return less than asked, so the loop goes on until count, the end of the file or an
// error.
int64_t PositionalReader::ReadAt(uint64_t offset, void* buffer, uint32_t count) const {
    auto* bytes = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t got =
            pread(static_cast<int>(m_handle), bytes + done, static_cast<size_t>(count - done),
                  static_cast<off_t>(offset + static_cast<uint64_t>(done)));
        if (got > 0) {
            done += got;
        } else if (got == 0) {
            break;  // the end of the file
        } else if (errno != EINTR) {
            // Bytes already read win over the error: 60 of 100 read and then a failure gives 60.
            return done > 0 ? done : -1;
        }
    }
    return done;
}

}  // namespace platform
