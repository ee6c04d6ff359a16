#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/descriptors.h"
#include "platform/fault_injection.h"
#include "platform/posix/failure.h"

namespace platform {
namespace {

// Through a buffer, for what the kernel copy would not take (another file
// system, an old kernel, a descriptor it refuses). A read error ends the copy
// like the end of the file; a write error fails it.
// The buffer is on the heap: a host thread may have a small stack.
int64_t CopyThroughBuffer(int from, int64_t offset, int to, uint32_t count) {
    constexpr uint32_t kBufferBytes = 64 * 1024;
    const std::unique_ptr<char[]> owned(new (std::nothrow) char[kBufferBytes]);
    if (!owned) {
        posix::Fail(ENOMEM);
        return -1;
    }
    char* buffer = owned.get();
    uint32_t done = 0;
    while (done < count) {
        const uint32_t want = count - done < kBufferBytes ? count - done : kBufferBytes;
        ssize_t got;
        do {
            got = pread(from, buffer, want, offset + done);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            break;
        }
        const int put = Write(to, buffer, static_cast<uint32_t>(got));
        if (put != got) {
            return -1;
        }
        done += static_cast<uint32_t>(got);
    }
    return done;
}

}  // namespace

int64_t CopyFileBytes(int from, int64_t fromOffset, int to, uint32_t count) {
    if (detail::TakeFault(FaultOperation::kWrite)) {
        return -1;
    }
    loff_t offset = fromOffset;
    int64_t done = 0;
    while (done < count) {
        const ssize_t copied =
            copy_file_range(from, &offset, to, nullptr, static_cast<size_t>(count - done), 0);
        if (copied > 0) {
            done += copied;
            continue;
        }
        if (copied == 0) {
            return done;  // the end of `from`
        }
        if (errno == EINTR) {
            continue;
        }
        // Whatever the kernel refused (EXDEV, ENOSYS, EINVAL, EIO, ENOSPC ...)
        // is done the plain way, which tells a failed read from a failed write.
        const int64_t rest =
            CopyThroughBuffer(from, offset, to, static_cast<uint32_t>(count - done));
        return rest < 0 ? -1 : done + rest;
    }
    return done;
}

}  // namespace platform
