#include "platform/temp_names.h"

#include <windows.h>

#include <string>

#include "platform/win32/failure.h"

namespace platform {

bool GetTempDirectory(std::u16string* directory) {
    // TMP, TEMP, USERPROFILE, then the Windows directory; always ends in '\'.
    wchar_t buffer[MAX_PATH + 2];
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH + 1) {
        return win32::FailWithLastError();
    }
    directory->assign(reinterpret_cast<const char16_t*>(buffer), length);
    return true;
}

bool MakeTempFile(const char16_t* directory, const char16_t* prefix, std::u16string* path) {
    path->clear();
    if (directory == nullptr || prefix == nullptr) {
        return win32::FailWithWin32(ERROR_INVALID_PARAMETER);
    }
    // GetTempFileNameW with a unique number of 0 creates the file itself
    // (prefix's first three units, four hexadecimal digits, ".TMP") and
    // moves on to another number while a name is taken.
    // A directory ending in '/' gets no second separator: the system would
    // add its '\\' after the slash, so the slash is handed over as that
    // separator and put back in the result.
    std::wstring dir(win32::Wide(directory));
    const bool slash = !dir.empty() && dir.back() == L'/';
    if (slash) {
        dir.pop_back();
    }
    wchar_t buffer[MAX_PATH];
    if (GetTempFileNameW(dir.c_str(), win32::Wide(prefix), 0, buffer) == 0) {
        DWORD code = GetLastError();
        // A missing directory comes back as ERROR_DIRECTORY ("the directory
        // name is invalid"); to the callers it is a missing path (ENOENT).
        if (code == ERROR_DIRECTORY &&
            GetFileAttributesW(win32::Wide(directory)) == INVALID_FILE_ATTRIBUTES) {
            return win32::FailWith(code, ENOENT);
        }
        return win32::FailWithWin32(code);
    }
    path->assign(reinterpret_cast<const char16_t*>(buffer));
    if (slash && dir.size() < path->size()) {
        (*path)[dir.size()] = u'/';
    }
    return true;
}

}  // namespace platform
