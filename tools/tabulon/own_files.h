// The files this process has open, as the system lists them: how the tool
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

// Every regular file open in this process (Linux: /proc/self/fd). Empty
// where the system lists nothing of the kind (Windows, a /proc not mounted):
// callers then know nothing, never something wrong. Safe on any thread.
std::vector<OpenFile> OpenFilesOfThisProcess();

}  // namespace tabulon_tool
