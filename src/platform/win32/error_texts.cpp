/*
 * Translates between the error numbers in use here: Win32 codes to errno, and either kind to text.
 * FailWithLastError and FailWithWin32 run their code through ErrnoFromWin32, so its table decides
 * the errno that callers branch on. The two last-error functions pass straight through to the
 * calling thread's own value, which is kept apart from errno.
 */
#include "platform/error_texts.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/failure.h"

namespace platform {

namespace win32 {

int ErrnoFromWin32(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        // NextDirectoryEntry reaches its end through this code, so a finished search leaves ENOENT
        // in errno.
        case ERROR_NO_MORE_FILES:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_FAIL_I24:
        case ERROR_DRIVE_LOCKED:
        case ERROR_SEEK_ON_DEVICE:
        case ERROR_NOT_LOCKED:
        case ERROR_LOCK_FAILED:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NOT_ENOUGH_QUOTA:
            return ENOMEM;
        case ERROR_INVALID_HANDLE:
        case ERROR_INVALID_TARGET_HANDLE:
        case ERROR_DIRECT_ACCESS_HANDLE:
            return EBADF;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_OWNER:
            return EPERM;
        case ERROR_TIMEOUT:
        case WAIT_TIMEOUT:
            return ETIMEDOUT;
        case ERROR_BROKEN_PIPE:
            return EPIPE;
        // These share the default's EINVAL, so a code without a case of its own, 0 included, still
        // yields a nonzero errno.
        case ERROR_NEGATIVE_SEEK:
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_NAME:
        default:
            return EINVAL;
    }
}

}  // namespace win32

std::string ErrorNumberText(int errorNumber) {
    // strerror_s instead of strerror, which shares one buffer between threads.
    char buffer[256] = {};
    // A failed lookup or an empty text falls back to the number, so the result is never empty.
    if (strerror_s(buffer, sizeof buffer, errorNumber) != 0 || buffer[0] == 0) {
        std::snprintf(buffer, sizeof buffer, "Unknown error %d", errorNumber);
    }
    return buffer;
}

uint32_t LastSystemError() {
    return GetLastError();
}

void SetLastSystemError(uint32_t code) {
    SetLastError(code);
}

bool SystemErrorMessage(uint32_t code, std::u16string* message) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer in text, hence the cast of its address;
    // inserts stay unexpanded because no arguments are passed.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return false;
    }
    // Windows messages end in CR LF; they are kept as the system gives them.
    message->assign(reinterpret_cast<const char16_t*>(text), length);
    // The system allocated this buffer for the call, so it goes back through LocalFree once
    // copied.
    LocalFree(text);
    return true;
}

}  // namespace platform
