/*
 * Puts a per-thread countdown in front of the C heap: each allocation or reallocation uses up one
 * permitted success, and once none is left the request gets null without reaching malloc or
 * realloc.
 */
#include "containers/heap.h"

#include <cstdlib>

namespace tabulon::heap {
namespace {

// Allocations left before failures start; negative when no hook is active.
thread_local long t_allowed = -1;

bool ShouldFail() {
    if (t_allowed < 0) {
        return false;
    }
    if (t_allowed == 0) {
        return true;
    }
    --t_allowed;
    return false;
}

}  // namespace

void* Allocate(std::size_t bytes) {
    return ShouldFail() ? nullptr : std::malloc(bytes);
}

void* Reallocate(void* block, std::size_t bytes) {
    return ShouldFail() ? nullptr : std::realloc(block, bytes);
}

void Release(void* block) {
    std::free(block);
}

FailingAllocations::FailingAllocations(unsigned allowed) : m_previous(t_allowed) {
    t_allowed = static_cast<long>(allowed);
}

// Successes used up inside a nested scope do not count against the outer one.
FailingAllocations::~FailingAllocations() {
    t_allowed = m_previous;
}

}  // namespace tabulon::heap
