// The C heap behind the containers (and any other block owner that wants it):
// malloc, realloc and free in one seam, so that tests can make an allocation
// fail and watch the exhaustion paths that the rest of the system only meets
// when memory runs out.
//
// Allocate and Reallocate answer null on failure, exactly as malloc and
// realloc do; the caller decides what to throw. Release accepts null.
#pragma once

#include <cstddef>
#include <memory>

namespace tabulon::heap {

void* Allocate(std::size_t bytes);
void* Reallocate(void* block, std::size_t bytes);
void Release(void* block);

// A block from Allocate owned for a scope (the arrays' scratch elements).
struct ReleaseBlock {
    void operator()(void* block) const { Release(block); }
};
using UniqueBlock = std::unique_ptr<void, ReleaseBlock>;

// Test hook. While an object of this class lives, the calling thread gets
// `allowed` more successful allocations and then every Allocate and
// Reallocate fails (Release keeps working). Other threads are not affected.
// Objects nest; the innermost one decides until it is destroyed.
class FailingAllocations {
  public:
    explicit FailingAllocations(unsigned allowed = 0);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

  private:
    long m_previous;
};

}  // namespace tabulon::heap
