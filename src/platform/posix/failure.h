// How the POSIX implementations report a failure: errno and the calling
// thread's last system error carry the same code.
#pragma once

#include <cerrno>

#include "platform/error_texts.h"

namespace platform::posix {

// Records `code` as errno and last system error; returns false so that a
// failing path can end with `return Fail(EACCES);`.
inline bool Fail(int code) {
    errno = code;
    SetLastSystemError(static_cast<uint32_t>(code));
    return false;
}

// Records the errno a failed OS call left; returns false.
inline bool FailWithErrno() {
    return Fail(errno);
}

}  // namespace platform::posix
