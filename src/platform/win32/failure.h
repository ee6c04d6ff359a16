// How the Win32 implementations report a failure. Unlike POSIX, errno and the
// thread's last system error are two numbers here: errno carries the C
// runtime's code (which the callers read), GetLastError the Win32 code.
#pragma once

#include <windows.h>

#include <cerrno>

namespace platform::win32 {

// errno for a Win32 error code, as the runtime's own mapping gives it for
// the codes the system meets.
int ErrnoFromWin32(DWORD code);

// Records `code` as errno and returns false; the last system error is left
// as the failing call set it.
inline bool Fail(int code) {
    errno = code;
    return false;
}

// Records the errno mapped from the last Win32 error; returns false.
inline bool FailWithLastError() {
    errno = ErrnoFromWin32(GetLastError());
    return false;
}

// Records a Win32 code as the last system error and its errno; returns false.
inline bool FailWithWin32(DWORD code) {
    SetLastError(code);
    errno = ErrnoFromWin32(code);
    return false;
}

// Records a Win32 code as the last system error and `errnoCode` as errno,
// where the runtime's mapping of the code is not the one callers expect.
inline bool FailWith(DWORD code, int errnoCode) {
    SetLastError(code);
    errno = errnoCode;
    return false;
}

// The system's UTF-16 text is wchar_t here, 16 bits like char16_t.
inline const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// FILETIME <-> the system's tick count (the same 1601-based 100 ns count).
inline long long TicksOf(const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                  t.dwLowDateTime);
}
inline FILETIME FileTimeOf(long long ticks) {
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) & 0xFFFFFFFFu);
    t.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32);
    return t;
}

}  // namespace platform::win32
