// Running code with little address space to spare, as in a 32-bit host whose
// address space is nearly used up, or under `ulimit -v`: whatever the code
// maps or allocates beyond the spare bytes fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "support/portable.h"

namespace tabulon_test {

// Runs `work` with only about `spare` bytes of address space left beyond what
// the process holds, and answers what `work` returned (0..254 on POSIX), or
// -1 when the squeeze could not be set up (or, on POSIX, the child did not
// exit normally).
//
// POSIX: in a child process (ended by SIGALRM after two minutes) whose
// RLIMIT_AS is its size plus `spare`.
// Windows (32-bit processes only: -1 in a 64-bit one, whose address space
// is too large to use up): in this process, with every free region of the address space
// reserved (MEM_RESERVE, no memory committed) but the last `spare` bytes of
// the largest one, and released again before it returns. What `work` can
// allocate is then `spare` bytes of one stretch, plus slivers too small or
// too misaligned to reserve (and what reserved regions of its own may give,
// such as the heap's).
inline int RunWithSpareAddressSpace(uint64_t spare, const std::function<int()>& work) {
#if defined(_WIN32)
    if (sizeof(void*) > 4) {
        return -1;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const uintptr_t granularity = info.dwAllocationGranularity;
    struct Region {
        uintptr_t start;
        uintptr_t size;
        bool free;
    };
    std::vector<Region> regions;
    regions.reserve(4096);
    const auto top = reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress);
    for (auto at = reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress); at < top;) {
        MEMORY_BASIC_INFORMATION m;
        if (VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) == 0) {
            break;
        }
        const auto base = reinterpret_cast<uintptr_t>(m.BaseAddress);
        const uintptr_t end = base + m.RegionSize;
        // A reservation starts on the allocation granularity.
        const uintptr_t start = (base + granularity - 1) / granularity * granularity;
        // Wine shows the areas it keeps for allocations once the free ones
        // are used up as reserved regions, which it lets be reserved again:
        // they are reserved here too. Windows refuses to reserve a reserved
        // region again, so nobody else's reservation is touched.
        const bool candidate = m.State == MEM_FREE || m.State == MEM_RESERVE;
        if (candidate && end > start && regions.size() < regions.capacity()) {
            regions.push_back({start, end - start, m.State == MEM_FREE});
        }
        if (end <= at) {
            break;
        }
        at = end;
    }
    // The spare bytes: the end of the largest free region.
    size_t largest = regions.size();
    for (size_t i = 0; i < regions.size(); ++i) {
        if (regions[i].free &&
            (largest == regions.size() || regions[i].size > regions[largest].size)) {
            largest = i;
        }
    }
    if (largest == regions.size() || regions[largest].size <= spare) {
        return -1;
    }
    regions[largest].size -= static_cast<uintptr_t>(spare) / granularity * granularity;
    std::vector<void*> reserved;
    reserved.reserve(regions.size());
    for (const Region& region : regions) {
        void* block = VirtualAlloc(reinterpret_cast<void*>(region.start), region.size, MEM_RESERVE,
                                   PAGE_NOACCESS);
        if (block != nullptr) {
            reserved.push_back(block);
        }
    }
    const int result = work();
    for (void* block : reserved) {
        VirtualFree(block, 0, MEM_RELEASE);
    }
    return result;
#else
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        alarm(120);  // a squeezed run that hangs fails instead
        // VmSize: the kilobytes of address space the process holds.
        unsigned long long held = 0;
        if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status) != nullptr &&
                   std::sscanf(line, "VmSize: %llu kB", &held) != 1) {
            }
            std::fclose(status);
        }
        const auto limit = static_cast<rlim_t>(held * 1024 + spare);
        const rlimit bound{limit, limit};
        if (held == 0 || setrlimit(RLIMIT_AS, &bound) != 0) {
            _exit(255);
        }
        _exit(work() & 0xFF);
    }
    int raw = 0;
    if (waitpid(child, &raw, 0) != child || !WIFEXITED(raw) || WEXITSTATUS(raw) == 255) {
        return -1;
    }
    return WEXITSTATUS(raw);
#endif
}

}  // namespace tabulon_test
