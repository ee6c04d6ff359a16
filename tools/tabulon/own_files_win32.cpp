// Windows: the files a process has open, from its handle table. The table
// comes from NtQueryInformationProcess (Windows 8 and later); where that
// query is missing (Windows 7, Wine) the handle values are tried one by one.
// The system's list of all handles is never asked for: Wine 8's wineserver
// crashes when it is asked while other programs start or end, and takes
// every program of the session with it. Another process's handles are
// duplicated into this one to be asked what they are; this process's own
// are asked as they are, since closing a duplicate is not always without
// effect (under Wine it ends the process's use of its console).
#include <windows.h>

#include <algorithm>
#include <string>

#include "own_files.h"
#include "platform/win32/sized_text.h"
#include "platform/win32/system_path.h"

namespace tabulon_tool {
namespace fs = std::filesystem;
namespace {

using NtStatus = LONG;
using QueryProcessFn = NtStatus(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

constexpr ULONG kProcessHandleInformation = 51;
constexpr NtStatus kInfoLengthMismatch = static_cast<NtStatus>(0xC0000004);
constexpr NtStatus kBufferTooSmall = static_cast<NtStatus>(0xC0000023);

// The layouts the two queries fill (ntdll's, not in the SDK headers).
struct ProcessHandleEntry {
    HANDLE handle;
    ULONG_PTR handleCount;
    ULONG_PTR pointerCount;
    ULONG grantedAccess;
    ULONG objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};
struct ProcessHandleSnapshot {
    ULONG_PTR count;
    ULONG_PTR reserved;
    ProcessHandleEntry entries[1];
};

// Handle values are multiples of 4 from 4 on, the lowest free one given out
// first, so a process's handles lie low (the tool's, a few dozen). Trying
// stops once as many handles as the process holds have been found, or after
// a run of values that are no handle: the count may be unknown (Wine answers
// 0) or count what no value names. Each try is a call into the system (under
// Wine, to the wineserver), so the run is kept short.
constexpr uintptr_t kHandleStep = 4;
constexpr uintptr_t kEmptyRunEnd = 1024;

template <class Fn>
Fn NtdllFunction(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

// Calls `query(buffer, size, &needed)` with a buffer grown until the answer
// fits (the table may grow between two calls). False when it fails.
template <class Query>
bool QueryGrowing(Query query, std::vector<unsigned char>& buffer) {
    buffer.resize(64 * 1024);
    for (int attempt = 0; attempt < 16; ++attempt) {
        ULONG needed = 0;
        const NtStatus status = query(buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status != kInfoLengthMismatch && status != kBufferTooSmall) {
            return status >= 0;
        }
        buffer.resize(std::max<size_t>(buffer.size() * 2, size_t{needed} + 64 * 1024));
    }
    return false;
}

// Whether the snapshot's entries fit in what the query filled.
template <class Snapshot>
bool Complete(const std::vector<unsigned char>& buffer) {
    const auto* snapshot = reinterpret_cast<const Snapshot*>(buffer.data());
    return buffer.size() >= offsetof(Snapshot, entries) &&
           snapshot->count <=
               (buffer.size() - offsetof(Snapshot, entries)) / sizeof(snapshot->entries[0]);
}

// Whether `value` is a handle of `process` (this process when `own`).
bool IsHandleOf(HANDLE process, bool own, uintptr_t value) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    if (own) {
        DWORD flags = 0;
        return GetHandleInformation(handle, &flags) != 0;
    }
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, handle, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return false;
    }
    CloseHandle(copy);
    return true;
}

std::vector<uintptr_t> TriedHandleValues(HANDLE process, bool own) {
    DWORD count = 0;
    const bool counted = GetProcessHandleCount(process, &count) != 0 && count > 0;
    std::vector<uintptr_t> values;
    uintptr_t emptyRun = 0;
    for (uintptr_t value = kHandleStep;
         emptyRun < kEmptyRunEnd && !(counted && values.size() >= count); value += kHandleStep) {
        if (IsHandleOf(process, own, value)) {
            values.push_back(value);
            emptyRun = 0;
        } else {
            ++emptyRun;
        }
    }
    return values;
}

std::vector<uintptr_t> HandleValuesOf(HANDLE process, bool own) {
    std::vector<uintptr_t> values;
    std::vector<unsigned char> buffer;
    if (auto query = NtdllFunction<QueryProcessFn>("NtQueryInformationProcess");
        query != nullptr &&
        QueryGrowing(
            [&](void* data, ULONG size, ULONG* needed) {
                return query(process, kProcessHandleInformation, data, size, needed);
            },
            buffer) &&
        Complete<ProcessHandleSnapshot>(buffer)) {
        const auto* snapshot = reinterpret_cast<const ProcessHandleSnapshot*>(buffer.data());
        for (ULONG_PTR i = 0; i < snapshot->count; ++i) {
            values.push_back(reinterpret_cast<uintptr_t>(snapshot->entries[i].handle));
        }
        return values;
    }
    return TriedHandleValues(process, own);
}

// "\\?\C:\..." and "\\?\UNC\server\..." as the plain paths they stand for,
// the form std::filesystem compares and the rest of the tool uses.
fs::path PlainPath(const std::wstring& path) {
    if (path.starts_with(LR"(\\?\UNC\)")) {
        return fs::path(LR"(\\)" + path.substr(8));
    }
    if (path.starts_with(LR"(\\?\)") && path.size() >= 6 && path[5] == L':') {
        return fs::path(path.substr(4));
    }
    return fs::path(path);
}

bool FinalPathOf(HANDLE file, fs::path* path) {
    std::wstring text;
    if (!platform::win32::ReadSizedText(
            [file](wchar_t* buffer, uint32_t size) {
                return GetFinalPathNameByHandleW(file, buffer, size,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            },
            &text)) {
        return false;
    }
    *path = PlainPath(text);
    return true;
}

std::vector<uintptr_t> StandardHandleValues() {
    return {reinterpret_cast<uintptr_t>(GetStdHandle(STD_INPUT_HANDLE)),
            reinterpret_cast<uintptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)),
            reinterpret_cast<uintptr_t>(GetStdHandle(STD_ERROR_HANDLE))};
}

// The regular file behind `handle`, if it is one. Asked only what needs no
// access right of the handle (the library's archive may be open for
// writing only). A file about to be deleted is nobody's leftover any more.
bool FileBehind(HANDLE handle, OpenFile* file) {
    FILE_STANDARD_INFO info{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) ||
        info.Directory || info.DeletePending || !FinalPathOf(handle, &file->path)) {
        return false;
    }
    file->size = static_cast<uint64_t>(info.EndOfFile.QuadPart);
    return true;
}

std::vector<OpenFile> FilesBehind(HANDLE process, bool own, const std::vector<uintptr_t>& skip) {
    std::vector<OpenFile> files;
    for (uintptr_t value : HandleValuesOf(process, own)) {
        if (std::find(skip.begin(), skip.end(), value) != skip.end()) {
            continue;
        }
        // A handle of this process closed and its value given to another
        // object meanwhile is still this process's: nothing wrong is asked.
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        if (!own && !DuplicateHandle(process, handle, GetCurrentProcess(), &handle, 0, FALSE,
                                     DUPLICATE_SAME_ACCESS)) {
            continue;
        }
        OpenFile file;
        if (FileBehind(handle, &file)) {
            files.push_back(std::move(file));
        }
        if (!own) {
            CloseHandle(handle);
        }
    }
    return files;
}

}  // namespace

std::vector<OpenFile> OpenFilesOf(void* process, const std::vector<uintptr_t>& skip) {
    return FilesBehind(process, false, skip);
}

std::vector<OpenFile> OpenFilesOfThisProcess() {
    return FilesBehind(GetCurrentProcess(), true, StandardHandleValues());
}

fs::path ListedPath(const fs::path& dir) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(dir, ec);
    const platform::win32::SystemPath system(absolute.c_str());
    HANDLE handle = CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return absolute;
    }
    fs::path listed;
    const bool found = FinalPathOf(handle, &listed);
    CloseHandle(handle);
    return found ? listed : absolute;
}

}  // namespace tabulon_tool
