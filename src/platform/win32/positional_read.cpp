/*
 * Reads from a file at explicit offsets through a handle of its own. Open turns the descriptor
 * into a handle and reopens the file, so reads leave the descriptor's file position alone and the
 * descriptor stays the caller's to close. ReadAt loops on that handle, and the destructor closes
 * it.
 */
#include <io.h>
#include <windows.h>

#include "platform/positional_read.h"
#include "platform/win32/failure.h"

namespace platform {

std::unique_ptr<PositionalReader> PositionalReader::Open(int fd) {
    const auto original = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (original == INVALID_HANDLE_VALUE) {
        win32::FailWith(ERROR_INVALID_HANDLE, EBADF);
        return nullptr;
    }
    // Others may rename, write or delete the file while it is read, as they
    // may with the descriptor the conversion opened.
    HANDLE own = ReOpenFile(original, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (own == INVALID_HANDLE_VALUE) {
        win32::FailWithLastError();
        return nullptr;
    }
    return std::unique_ptr<PositionalReader>(new PositionalReader(reinterpret_cast<intptr_t>(own)));
}

PositionalReader::~PositionalReader() {
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

// Returns the bytes read, which fall short of count at the end of the file, and 0 when offset is
// already there. A failure after some progress still returns that progress; -1 means nothing was
// read.
int64_t PositionalReader::ReadAt(uint64_t offset, void* buffer, uint32_t count) const {
    auto* bytes = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const uint64_t at = offset + static_cast<uint64_t>(done);
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), bytes + done,
                      static_cast<DWORD>(count - done), &got, &where)) {
            // With an OVERLAPPED offset, a read at or past the end fails with this code, so it
            // ends the loop like a read of 0 bytes.
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            win32::FailWithLastError();
            return done > 0 ? done : -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

}  // namespace platform
