// Error numbers and their texts: the runtime's errno and strerror, and the
// system's last error with its message (GetLastError, FormatMessageW).
//
// On POSIX both numbers are errno values: every failing platform call sets
// errno and the calling thread's last system error to the same code.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace platform {

inline int ErrorNumber() {
    return errno;
}
inline void SetErrorNumber(int value) {
    errno = value;
}

// The runtime's text for an error number (ASCII, no line end); thread-safe.
// An unknown number gives "Unknown error N".
std::string ErrorNumberText(int errorNumber);

// The calling thread's last system error: 0 until a platform call fails.
uint32_t LastSystemError();
void SetLastSystemError(uint32_t code);

// Stores the system's message for `code` in `*message` and returns true;
// false, `*message` untouched, when the system has no message for the code.
// POSIX messages carry no line end (Windows ends its messages in CR LF).
bool SystemErrorMessage(uint32_t code, std::u16string* message);

}  // namespace platform
