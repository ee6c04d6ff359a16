// Test hook: make the Nth open, write, close, flush, rename, directory
// creation, directory search step, status query or thread start fail.
//
// Off by default. When off, each guarded operation pays one relaxed atomic
// load. Meant for tests that check how callers handle a failing disk; a
// test arms a fault, runs the code under test, and disarms it.
#pragma once

namespace platform {

enum class FaultOperation {
    kWrite,          // Write (descriptors.h)
    kRename,         // RenamePath (path_ops.h)
    kMakeDirectory,  // MakeDir and MakePrivateDir (path_ops.h)
    kOpen,           // Open (descriptors.h)
    kStartThread,    // StartThread (threads.h)
    kSearchOpen,     // OpenDirectorySearch (directory_search.h)
    kSearchNext,     // NextDirectoryEntry (directory_search.h)
    kSearchClose,    // CloseDirectorySearch (directory_search.h): the search is
                     // released all the same, as a failing FindClose leaves it
    kStatus,         // PathStatus (path_ops.h) and DescriptorStatus (descriptors.h)
    kClose,          // Close (descriptors.h): the descriptor is released all the
                     // same, as a close that reports EIO releases it
    kFlush,          // Commit (descriptors.h) and FlushDirectory (path_ops.h)
};

// Arms a fault: counting from this call, the `nth` call (1 = the next one) of
// `operation` fails with `errorNumber` and does nothing; the calls before
// and after it run normally. Arming again replaces an armed fault of the same
// operation; `nth` <= 0 disarms it. Safe to call from any thread.
void InjectFault(FaultOperation operation, int nth, int errorNumber);

// Disarms every fault.
void ClearFaults();

// RAII form for tests: arms on construction, clears every fault on
// destruction, so a failing test cannot leave a fault armed for the next.
class ScopedFault {
  public:
    ScopedFault(FaultOperation operation, int nth, int errorNumber) {
        InjectFault(operation, nth, errorNumber);
    }
    ~ScopedFault() { ClearFaults(); }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
};

// For sweeps that arm the Nth call for N = 1, 2, ... until the code under
// test no longer reaches it: true while the armed fault of `operation` has
// not fired yet.
bool IsFaultPending(FaultOperation operation);

namespace detail {
// Called by the platform implementations at the start of each guarded
// operation. True when this call is the one to fail; it then sets errno and
// the last system error to the armed number.
bool TakeFault(FaultOperation operation);
}  // namespace detail

}  // namespace platform
