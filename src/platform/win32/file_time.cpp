/*
 * Reads the clock, converts tick counts to local and DOS time, and stamps files. Each conversion
 * splits the 64-bit count into a FILETIME, has the system convert it and copies the result out.
 * Output parameters are written only on success; a failure returns false with errno and the last
 * system error set.
 */
#include "platform/file_time.h"

#include <windows.h>

#include "platform/win32/failure.h"
#include "platform/win32/system_path.h"

namespace platform {

FileTime CurrentFileTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTime{win32::TicksOf(now)};
}

bool FileTimeToLocal(FileTime utc, FileTime* local) {
    // FileTimeOf casts to unsigned, so -1 would turn into the largest FILETIME there is.
    if (utc.ticks < 0) {
        return win32::FailWithWin32(ERROR_INVALID_PARAMETER);
    }
    // Today's bias applies to every instant, as Windows does it.
    FILETIME in = win32::FileTimeOf(utc.ticks), out;
    if (!FileTimeToLocalFileTime(&in, &out)) {
        return win32::FailWithLastError();
    }
    local->ticks = win32::TicksOf(out);
    return true;
}

bool FileTimeToDos(FileTime time, uint16_t* dosDate, uint16_t* dosTime) {
    if (time.ticks < 0) {
        return win32::FailWithWin32(ERROR_INVALID_PARAMETER);
    }
    FILETIME in = win32::FileTimeOf(time.ticks);
    WORD date = 0, clock = 0;
    // Windows fails outside 1980..2107; Wine's FileTimeToDosDateTime lets
    // later years wrap, so the range is checked here as well.
    SYSTEMTIME parts;
    if (!FileTimeToSystemTime(&in, &parts)) {
        return win32::FailWithLastError();
    }
    // The DOS date holds the year in seven bits counted from 1980, so 1980 + 127 = 2107 is the
    // last it can carry.
    if (parts.wYear < 1980 || parts.wYear > 2107) {
        return win32::FailWithWin32(ERROR_INVALID_PARAMETER);
    }
    if (!FileTimeToDosDateTime(&in, &date, &clock)) {
        return win32::FailWithLastError();
    }
    *dosDate = date;
    *dosTime = clock;
    return true;
}

bool SetFileTimes(const char16_t* path, const FileTime* lastAccess, const FileTime* lastWrite) {
    if (path == nullptr) {
        return win32::FailWithWin32(ERROR_INVALID_PARAMETER);
    }
    // FILE_WRITE_ATTRIBUTES works on a read-only file too; backup semantics
    // open a directory.
    HANDLE h = CreateFileW(win32::SystemPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return win32::FailWithLastError();
    }
    FILETIME access{}, write{};
    // A null time stays a null pointer in the SetFileTime call, which leaves that stamp of the
    // file as it was.
    if (lastAccess != nullptr) {
        access = win32::FileTimeOf(lastAccess->ticks);
    }
    if (lastWrite != nullptr) {
        write = win32::FileTimeOf(lastWrite->ticks);
    }
    BOOL set =
        SetFileTime(h, nullptr, lastAccess ? &access : nullptr, lastWrite ? &write : nullptr);
    // Taken before CloseHandle, which may overwrite the last error; FailWithWin32 then puts it
    // back and derives errno from it.
    DWORD code = GetLastError();
    CloseHandle(h);
    return set ? true : win32::FailWithWin32(code);
}

}  // namespace platform
