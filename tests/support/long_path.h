// Long paths for the tests: directories nested until their path has a given
// length, the "\\?\" form Windows takes them in at any length, and the
// longest path the system beneath takes.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/portable.h"

namespace tabulon_test {

// The "\\?\" form of an absolute path on Windows ("\\?\UNC\..." for a
// network path); the path itself on POSIX, which has no such form.
inline std::filesystem::path Literal(const std::filesystem::path& path) {
#if defined(_WIN32)
    // Before anything else: the runtime's path functions do not know the
    // form (absolute() would put the working drive in front of it).
    static const std::wstring kPrefix = L"\\\\?\\";
    const std::wstring given = path.wstring();
    if (given.compare(0, kPrefix.size(), kPrefix) == 0) {
        return path;
    }
    std::wstring text = std::filesystem::absolute(path).wstring();
    for (wchar_t& c : text) {
        c = c == L'/' ? L'\\' : c;
    }
    if (text.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + text.substr(2);
    }
    return kPrefix + text;
#else
    return path;
#endif
}

// Whether to give a path in the "\\?\" form, for each form a test tries:
// both on Windows, the plain one alone on POSIX, which has no other.
inline std::vector<bool> LiteralForms() {
    return kWindows ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// The length of a path as the system beneath stores it: on POSIX the path's
// bytes; under Wine the Unix path the drive maps it to (Wine's own calls
// reach the host with it, so the host's PATH_MAX bounds it); on Windows the
// path's UTF-16 units.
inline size_t HostPathLength(const std::filesystem::path& path) {
#if defined(_WIN32)
    const std::wstring absolute = std::filesystem::absolute(path).wstring();
    using UnixName = char*(__cdecl*)(const wchar_t*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (unixName != nullptr) {
        if (char* name = unixName(absolute.c_str())) {
            const size_t length = std::strlen(name);
            HeapFree(GetProcessHeap(), 0, name);
            return length;
        }
    }
    return absolute.size();
#else
    return std::filesystem::absolute(path).string().size();
#endif
}

// The longest path the system beneath takes: PATH_MAX (4096 bytes with its
// NUL) on Linux and so under Wine; 32767 units in the "\\?\" form on Windows.
inline size_t HostPathLimit() {
    return kWindows && !RunningUnderWine() ? 32767 : 4095;
}

// Makes `base` followed by directories of up to 120 characters each
// ("d...d"), until the path has exactly `length` characters in its plain
// form (`length` at least base's length plus 2). Made through the "\\?\" form, so
// that any length works on Windows. Returns the plain path, or an empty one
// when a level cannot be made.
inline std::filesystem::path MakeDeepDirectory(const std::filesystem::path& base, size_t length) {
    std::filesystem::path deep = base;
    std::error_code ec;
    std::filesystem::create_directories(Literal(deep), ec);
    while (deep.string().size() + 1 < length) {
        // A separator and a piece each time; what is left after a piece of
        // 120 must still take a separator and one character.
        const size_t left = length - deep.string().size();
        const size_t piece = left <= 121 ? left - 1 : (left - 121 >= 2 ? 120 : 118);
        deep /= std::string(piece, 'd');
        if (!std::filesystem::create_directory(Literal(deep), ec) && ec) {
            return {};
        }
    }
    return deep;
}

// Whether `path` names a directory, at any length (the runtime's stat takes
// no "\\?\" form on Windows).
inline bool IsDirectoryAt(const std::filesystem::path& path) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(Literal(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
#endif
}

struct ListedEntry {
    std::string name;  // UTF-8
    bool isDirectory = false;
};

// The entries directly inside `dir`, "." and ".." left out, in no particular
// order; empty when it cannot be listed. At any length: on Windows through
// FindFirstFileW with the "\\?\" form, because the runtime's directory
// iterator lists something else past MAX_PATH.
inline std::vector<ListedEntry> ListEntries(const std::filesystem::path& dir) {
    std::vector<ListedEntry> entries;
#if defined(_WIN32)
    WIN32_FIND_DATAW data;
    const std::wstring pattern = Literal(dir).wstring() + L"\\*";
    HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back({U8String(std::filesystem::path(name)),
                               (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
        }
    } while (FindNextFileW(search, &data));
    FindClose(search);
#else
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        entries.push_back({U8String(it->path().filename()), it->is_directory(ec)});
    }
#endif
    return entries;
}

}  // namespace tabulon_test
