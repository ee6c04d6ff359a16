// Worker threads and the number of processors they can run on.
//
// Only for work that transforms bytes in memory: a thread started here must
// never call back into the host or change the file system (DESIGN: the
// visible work of a conversion stays on the caller's thread).
//
// win32: StartThread over _beginthreadex (CreateThread would leave the C
// runtime's per-thread data to chance), JoinThread over WaitForSingleObject
// and CloseHandle; ProcessorCount over GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)
// masked by GetProcessAffinityMask where one group holds the process.
#pragma once

#include <cstdint>

namespace platform {

using ThreadMain = void (*)(void* argument);

struct ThreadHandle {
    uintptr_t value = 0;
};

// Starts `main(argument)` on a new thread. False when no thread could be
// started (errno and the last system error set); nothing runs then.
// Subject to fault injection (FaultOperation::kStartThread).
bool StartThread(ThreadMain main, void* argument, ThreadHandle* handle);

// Waits until the thread has returned and releases its handle.
// REQUIRES: `handle` came from a successful StartThread and is joined once.
void JoinThread(ThreadHandle handle);

// The processors this process may run on (its affinity, so `taskset -c 0,1`
// answers 2); at least 1.
unsigned ProcessorCount();

}  // namespace platform
