// The files a process has open, as the system lists them: how the tool
// knows what the library is writing without knowing how it names things.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tabulon_tool {

struct OpenFile {
    std::filesystem::path path;  // absolute, links resolved, as the system has it now
    uint64_t size = 0;           // of the open file itself, even if renamed since
};

// Every regular file open in this process (Linux: /proc/self/fd; Windows:
// the process's handles). Empty where the system lists nothing of the kind
// (a /proc not mounted): callers then know nothing, never something wrong.
// Safe on any thread.
std::vector<OpenFile> OpenFilesOfThisProcess();

// `dir` in the form in which OpenFilesOfThisProcess lists the files inside
// it (absolute, links resolved), so that the two compare; `dir` made
// absolute when it cannot be opened.
std::filesystem::path ListedPath(const std::filesystem::path& dir);

#if defined(_WIN32)
// The regular files another process has open. `process` is a handle to it
// (HANDLE) with PROCESS_DUP_HANDLE and PROCESS_QUERY_INFORMATION access;
// the handle values in `skip` (its standard handles, whose pipes could be
// blocked in a write) are not looked at.
std::vector<OpenFile> OpenFilesOf(void* process, const std::vector<uintptr_t>& skip);
#endif

}  // namespace tabulon_tool
