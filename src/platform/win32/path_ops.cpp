#include "platform/path_ops.h"

#include <direct.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "platform/descriptors.h"
#include "platform/fault_injection.h"
#include "platform/win32/failure.h"
#include "platform/win32/status.h"

namespace platform {
namespace {

bool NullPath(const char16_t* path) {
    if (path != nullptr) {
        return false;
    }
    win32::FailWithWin32(ERROR_INVALID_PARAMETER);
    return true;
}

}  // namespace

bool PathStatus(const char16_t* path, Status* status) {
    if (detail::TakeFault(FaultOperation::kStatus)) {
        return false;
    }
    if (NullPath(path)) {
        return false;
    }
    struct _stat64 st;
    if (_wstat64(win32::Wide(path), &st) != 0) {
        return false;
    }
    win32::FillStatus(st, status);
    // Full resolution times (_wstat64 has whole seconds).
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(win32::Wide(path), GetFileExInfoStandard, &data)) {
        status->lastWrite.ticks = win32::TicksOf(data.ftLastWriteTime);
        status->lastAccess.ticks = win32::TicksOf(data.ftLastAccessTime);
    }
    return true;
}

bool IsLink(const char16_t* path) {
    if (NullPath(path)) {
        return false;
    }
    // The last component itself: without the final separators, which would
    // make the system look through a directory link.
    std::wstring name(win32::Wide(path));
    while (name.size() > 1 && (name.back() == L'\\' || name.back() == L'/') &&
           name[name.size() - 2] != L':') {
        name.pop_back();
    }
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return win32::FailWithLastError();
    }
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? true : win32::Fail(EINVAL);
}

bool PathAccess(const char16_t* path, int mode) {
    if (NullPath(path)) {
        return false;
    }
    if (mode != kAccessExists && mode != kAccessWrite && mode != kAccessRead &&
        mode != kAccessReadWrite) {
        return win32::Fail(EINVAL);
    }
    // The read-only attribute decides, for every user alike.
    return _waccess(win32::Wide(path), mode) == 0;
}

bool ChangeMode(const char16_t* path, int permission) {
    if (NullPath(path)) {
        return false;
    }
    int mode = _S_IREAD | ((permission & kPermissionWrite) ? _S_IWRITE : 0);
    return _wchmod(win32::Wide(path), mode) == 0;
}

bool UnlinkFile(const char16_t* path) {
    if (NullPath(path)) {
        return false;
    }
    // A directory junction or symbolic link to a directory is removed as the
    // link it is (RemoveDirectoryW on a reparse point never touches the
    // target); _wunlink refuses a directory with EACCES.
    DWORD attributes = GetFileAttributesW(win32::Wide(path));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return _wrmdir(win32::Wide(path)) == 0;
    }
    // Read-only files and directories are refused with EACCES natively.
    return _wunlink(win32::Wide(path)) == 0;
}

bool RenamePath(const char16_t* from, const char16_t* to) {
    if (detail::TakeFault(FaultOperation::kRename)) {
        return false;
    }
    if (NullPath(from) || NullPath(to)) {
        return false;
    }
    // _wrename moves with MOVEFILE_COPY_ALLOWED and never replaces.
    if (_wrename(win32::Wide(from), win32::Wide(to)) == 0) {
        return true;
    }
    // A taken target that is a directory comes back as ERROR_ACCESS_DENIED
    // (EACCES) from some systems; the name is taken either way.
    if (errno == EACCES && GetFileAttributesW(win32::Wide(to)) != INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(win32::Wide(from)) != INVALID_FILE_ATTRIBUTES) {
        errno = EEXIST;
    }
    return false;
}

bool ReplacePath(const char16_t* from, const char16_t* to) {
    if (detail::TakeFault(FaultOperation::kRename)) {
        return false;
    }
    if (NullPath(from) || NullPath(to)) {
        return false;
    }
    const DWORD target = GetFileAttributesW(win32::Wide(to));
    if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY)) {
        return win32::FailWith(ERROR_ACCESS_DENIED, EISDIR);
    }
    // Windows refuses a read-only target by itself; some emulations do not.
    if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_READONLY)) {
        return win32::FailWith(ERROR_ACCESS_DENIED, EACCES);
    }
    // Write-through: the call returns once the move is on the disk, so that a
    // power cut right after it cannot leave the caller's file missing.
    if (MoveFileExW(win32::Wide(from), win32::Wide(to),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    return win32::FailWithLastError();
}

bool MakeDir(const char16_t* path) {
    if (detail::TakeFault(FaultOperation::kMakeDirectory)) {
        return false;
    }
    if (NullPath(path)) {
        return false;
    }
    if (_wmkdir(win32::Wide(path)) == 0) {
        return true;
    }
    // A file where the parent should be: ENOTDIR, so that callers do not go
    // on to make that parent (Windows answers ERROR_PATH_NOT_FOUND, Wine
    // ERROR_ALREADY_EXISTS).
    std::wstring parent(win32::Wide(path));
    while (!parent.empty() && (parent.back() == L'\\' || parent.back() == L'/')) {
        parent.pop_back();
    }
    size_t cut = parent.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) {
        parent.resize(cut);
        DWORD attributes = GetFileAttributesW(parent.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = ENOTDIR;
        }
    }
    return false;
}

bool MakePrivateDir(const char16_t* path) {
    // Privacy on Windows comes from where the staging directory is made: the
    // user's own temporary directory (GetTempPathW, %LOCALAPPDATA%\Temp by
    // default), whose access list grants only the user, SYSTEM and the
    // administrators, and which a new directory inherits. No explicit ACL is
    // set.
    return MakeDir(path);
}

bool FlushDirectory(const char16_t* path) {
    if (detail::TakeFault(FaultOperation::kFlush)) {
        return false;
    }
    if (NullPath(path)) {
        return false;
    }
    // The replace that needs it was made with MOVEFILE_WRITE_THROUGH; a
    // directory handle cannot be flushed without write access to it.
    const DWORD attributes = GetFileAttributesW(win32::Wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return win32::FailWithLastError();
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? true
                                                   : win32::FailWith(ERROR_DIRECTORY, ENOTDIR);
}

bool IsSameFileName(const char16_t* a, const char16_t* b) {
    return CompareStringOrdinal(win32::Wide(a), -1, win32::Wide(b), -1, TRUE) == CSTR_EQUAL;
}

bool RemoveDir(const char16_t* path) {
    if (NullPath(path)) {
        return false;
    }
    return _wrmdir(win32::Wide(path)) == 0;
}

}  // namespace platform
