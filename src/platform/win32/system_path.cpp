#include "platform/win32/system_path.h"

#include <windows.h>

#include "platform/win32/sized_text.h"

namespace platform::win32 {
namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// "C:\..." or "\\server\...": no working directory is needed to read it.
bool IsAbsolute(const wchar_t* path) {
    if (IsSeparator(path[0])) {
        return IsSeparator(path[1]);
    }
    return path[0] != 0 && path[1] == L':' && IsSeparator(path[2]);
}

}  // namespace

bool HasLiteralPrefix(const wchar_t* path) {
    const bool slashes = path[0] == L'\\' && (path[1] == L'\\' || path[1] == L'?');
    return slashes && (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

bool FullPathOf(const wchar_t* path, std::wstring* full) {
    return ReadSizedText(
        [path](wchar_t* buffer, uint32_t size) {
            return GetFullPathNameW(path, size, buffer, nullptr);
        },
        full);
}

SystemPath::SystemPath(const char16_t* path) : SystemPath(reinterpret_cast<const wchar_t*>(path)) {}

SystemPath::SystemPath(const wchar_t* path) : m_text(path) {
    if (HasLiteralPrefix(path)) {
        return;
    }
    const size_t length = wcslen(path);
    if (length < kLongPathFrom && IsAbsolute(path)) {
        return;
    }
    std::wstring full;
    if (!FullPathOf(path, &full)) {
        return;  // the call itself will fail on the path as given
    }
    if (full.size() < kLongPathFrom) {
        if (length >= kLongPathFrom) {
            m_long = std::move(full);  // long only before "." and ".." went
            m_text = m_long.c_str();
        }
        return;
    }
    if (HasLiteralPrefix(full.c_str())) {
        m_long = std::move(full);  // a device the name stands for
    } else if (IsSeparator(full[0]) && IsSeparator(full[1])) {
        m_long = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        m_long = L"\\\\?\\" + full;
    }
    m_text = m_long.c_str();
}

}  // namespace platform::win32
