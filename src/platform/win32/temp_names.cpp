#include "platform/temp_names.h"

#include <windows.h>

#include <string>

#include "platform/win32/failure.h"
#include "platform/win32/sized_text.h"
#include "platform/win32/system_path.h"

namespace platform {
namespace {

// An environment variable's value, at any length. False when it is unset
// or empty.
bool ReadVariable(const wchar_t* name, std::wstring* value) {
    return win32::ReadSizedText(
        [name](wchar_t* buffer, uint32_t size) {
            return GetEnvironmentVariableW(name, buffer, size);
        },
        value);
}

bool ReadWindowsDirectory(std::wstring* value) {
    return win32::ReadSizedText(
        [](wchar_t* buffer, uint32_t size) { return GetWindowsDirectoryW(buffer, size); }, value);
}

// Upper-case hexadecimal digits of `number`, without leading zeros.
std::wstring HexDigits(unsigned number) {
    std::wstring digits;
    do {
        digits.insert(digits.begin(), L"0123456789ABCDEF"[number & 0xFu]);
        number >>= 4;
    } while (number != 0);
    return digits;
}

}  // namespace

bool GetTempDirectory(std::u16string* directory) {
    // GetTempPathW's order (TMP, TEMP, USERPROFILE, the Windows directory),
    // made absolute and ending in '\'. Read here rather than through
    // GetTempPathW, which answers 0 for a TMP longer than MAX_PATH, and the
    // caller would then stage somewhere else: a long TMP is used as it is.
    std::wstring found;
    if (!ReadVariable(L"TMP", &found) && !ReadVariable(L"TEMP", &found) &&
        !ReadVariable(L"USERPROFILE", &found) && !ReadWindowsDirectory(&found)) {
        return win32::FailWithWin32(ERROR_ENVVAR_NOT_FOUND);
    }
    std::wstring full;
    if (!win32::FullPathOf(found.c_str(), &full)) {
        return win32::FailWithLastError();
    }
    if (full.back() != L'\\') {
        full.push_back(L'\\');
    }
    directory->assign(reinterpret_cast<const char16_t*>(full.c_str()), full.size());
    return true;
}

bool MakeTempFile(const char16_t* directory, const char16_t* prefix, std::u16string* path) {
    path->clear();
    if (directory == nullptr || prefix == nullptr) {
        return win32::FailWithWin32(ERROR_INVALID_PARAMETER);
    }
    // GetTempFileNameW's names (the prefix's first three units, up to four
    // hexadecimal digits, ".TMP"), made here: GetTempFileNameW writes into a
    // buffer of MAX_PATH and refuses longer directories. CREATE_NEW makes the
    // file only if the name is free, so no two callers get the same one; a
    // taken name moves on to the next number, all 65535 of them at most.
    std::wstring base(win32::Wide(directory));
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') {
        base.push_back(L'\\');
    }
    const std::wstring three(win32::Wide(prefix), 0, 3);
    base += three.substr(0, three.find(L'\0'));
    const unsigned ticks = GetTickCount() & 0xFFFFu;
    const unsigned start = ticks != 0 ? ticks : 1u;
    unsigned number = start;
    do {
        std::wstring candidate = base + HexDigits(number) + L".TMP";
        const win32::SystemPath systemPath(candidate.c_str());
        HANDLE h = CreateFileW(systemPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            path->assign(reinterpret_cast<const char16_t*>(candidate.c_str()), candidate.size());
            return true;
        }
        const DWORD code = GetLastError();
        // A directory of that name (a staging directory made from an earlier
        // name) answers access denied rather than "exists".
        const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                           ((code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) &&
                            GetFileAttributesW(systemPath.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!taken) {
            return win32::FailWithWin32(code);  // a missing directory, or a file in its place
        }
        number = number == 0xFFFFu ? 1u : number + 1;
    } while (number != start);
    return win32::FailWithWin32(ERROR_FILE_EXISTS);
}

}  // namespace platform
