#include "platform/error_texts.h"

#include <string.h>

#include "platform/posix/native_path.h"

namespace platform {
namespace {
thread_local uint32_t t_lastSystemError = 0;
}  // namespace

std::string ErrorNumberText(int errorNumber) {
    // strerror_r (GNU form) instead of strerror, which may share one buffer
    // between threads.
    char buffer[256];
    return strerror_r(errorNumber, buffer, sizeof buffer);
}

uint32_t LastSystemError() {
    return t_lastSystemError;
}

void SetLastSystemError(uint32_t code) {
    t_lastSystemError = code;
}

bool SystemErrorMessage(uint32_t code, std::u16string* message) {
    // strerrordesc_np answers null for a number the system has no text for,
    // where FormatMessageW would fail.
    const char* text = strerrordesc_np(static_cast<int>(code));
    if (text == nullptr) {
        return false;
    }
    *message = posix::FromNativeName(text, strlen(text));
    return true;
}

}  // namespace platform
