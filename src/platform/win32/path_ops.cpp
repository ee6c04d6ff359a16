#include "platform/path_ops.h"

#include <direct.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include <cwctype>
#include <string>

#include "platform/descriptors.h"
#include "platform/fault_injection.h"
#include "platform/win32/failure.h"
#include "platform/win32/status.h"
#include "platform/win32/system_path.h"

namespace platform {
namespace {

bool NullPath(const char16_t* path) {
    if (path != nullptr) {
        return false;
    }
    win32::FailWithWin32(ERROR_INVALID_PARAMETER);
    return true;
}

// The root of the volume `path` lies on ("C:\", "\\server\share\", a
// mounted folder), without a "\\?\" prefix, in upper case. Empty when the
// system cannot tell.
std::wstring VolumeOf(const wchar_t* path) {
    std::wstring volume(wcslen(path) + 2, L'\0');
    while (!GetVolumePathNameW(path, volume.data(), static_cast<DWORD>(volume.size()))) {
        const DWORD code = GetLastError();
        const bool tooShort = code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_MORE_DATA ||
                              code == ERROR_INSUFFICIENT_BUFFER;
        if (!tooShort || volume.size() > 32768) {
            return std::wstring();
        }
        volume.resize(volume.size() * 2);
    }
    volume.resize(wcslen(volume.c_str()));
    if (volume.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        volume.replace(0, 8, L"\\\\");
    } else if (win32::HasLiteralPrefix(volume.c_str())) {
        volume.erase(0, 4);
    }
    for (wchar_t& c : volume) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    return volume;
}

// Whether two paths lie on volumes known to differ. The last system error
// is kept.
bool OnDifferentVolumes(const wchar_t* one, const wchar_t* other) {
    const DWORD saved = GetLastError();
    const std::wstring first = VolumeOf(one), second = VolumeOf(other);
    SetLastError(saved);
    return !first.empty() && !second.empty() && first != second;
}

}  // namespace

bool PathStatus(const char16_t* path, Status* status) {
    if (detail::TakeFault(FaultOperation::kStatus)) {
        return false;
    }
    if (NullPath(path)) {
        return false;
    }
    // From the attributes rather than _wstat64, which in msvcrt refuses any
    // path with a '?' in it, the "\\?\" of a long path included. Its two
    // refusals of the plain form are kept: a bare drive ("C:") and a final
    // separator on anything but a drive root ask for no file.
    const std::wstring given(win32::Wide(path));
    size_t length = given.size();
    while (length > 0 && given[length - 1] == L' ') {
        --length;
    }
    const bool bareDrive = length == 2 && given[1] == L':';
    const bool finalSeparator = length >= 2 && given[length - 2] != L':' &&
                                (given[length - 1] == L'\\' || given[length - 1] == L'/');
    if (bareDrive || finalSeparator) {
        return win32::Fail(ENOENT);
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(win32::SystemPath(path).c_str(), GetFileExInfoStandard, &data)) {
        return win32::Fail(ENOENT);
    }
    win32::FillStatus(data, given, status);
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
    const DWORD attributes = GetFileAttributesW(win32::SystemPath(name.c_str()).c_str());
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
    return _waccess(win32::SystemPath(path).c_str(), mode) == 0;
}

bool ChangeMode(const char16_t* path, int permission) {
    if (NullPath(path)) {
        return false;
    }
    int mode = _S_IREAD | ((permission & kPermissionWrite) ? _S_IWRITE : 0);
    return _wchmod(win32::SystemPath(path).c_str(), mode) == 0;
}

bool UnlinkFile(const char16_t* path) {
    if (NullPath(path)) {
        return false;
    }
    // A directory junction or symbolic link to a directory is removed as the
    // link it is (RemoveDirectoryW on a reparse point never touches the
    // target); _wunlink refuses a directory with EACCES.
    const win32::SystemPath systemPath(path);
    DWORD attributes = GetFileAttributesW(systemPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return _wrmdir(systemPath.c_str()) == 0;
    }
    // Read-only files and directories are refused with EACCES natively.
    return _wunlink(systemPath.c_str()) == 0;
}

bool RenamePath(const char16_t* from, const char16_t* to) {
    if (detail::TakeFault(FaultOperation::kRename)) {
        return false;
    }
    if (NullPath(from) || NullPath(to)) {
        return false;
    }
    // _wrename moves with MOVEFILE_COPY_ALLOWED and never replaces.
    const win32::SystemPath source(from), target(to);
    if (_wrename(source.c_str(), target.c_str()) == 0) {
        return true;
    }
    if (errno != EACCES) {
        return false;  // ERROR_NOT_SAME_DEVICE among them: EXDEV already
    }
    const DWORD code = GetLastError();
    const DWORD moved = GetFileAttributesW(source.c_str());
    if (moved != INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A taken target that is a directory comes back as ERROR_ACCESS_DENIED
        // from some systems; the name is taken either way.
        return win32::FailWith(code, EEXIST);
    }
    // A directory cannot be copied to another volume, and Windows says so
    // with ERROR_ACCESS_DENIED when copying is allowed: the volumes tell.
    if (moved != INVALID_FILE_ATTRIBUTES && (moved & FILE_ATTRIBUTE_DIRECTORY) &&
        OnDifferentVolumes(source.c_str(), target.c_str())) {
        return win32::FailWith(ERROR_NOT_SAME_DEVICE, EXDEV);
    }
    return win32::FailWith(code, EACCES);
}

bool ReplacePath(const char16_t* from, const char16_t* to) {
    if (detail::TakeFault(FaultOperation::kRename)) {
        return false;
    }
    if (NullPath(from) || NullPath(to)) {
        return false;
    }
    const win32::SystemPath source(from), target(to);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return win32::FailWith(ERROR_ACCESS_DENIED, EISDIR);
    }
    // Windows refuses a read-only target by itself; some emulations do not.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        return win32::FailWith(ERROR_ACCESS_DENIED, EACCES);
    }
    // Write-through: the call returns once the move is on the disk, so that a
    // power cut right after it cannot leave the caller's file missing.
    if (MoveFileExW(source.c_str(), target.c_str(),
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
    if (_wmkdir(win32::SystemPath(path).c_str()) == 0) {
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
        DWORD attributes = GetFileAttributesW(win32::SystemPath(parent.c_str()).c_str());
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
    return _wrmdir(win32::SystemPath(path).c_str()) == 0;
}

}  // namespace platform
