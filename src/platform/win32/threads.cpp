/*
 * Starts and joins threads through the C runtime and counts the processors available to the
 * process. StartThread passes the entry point and argument in a heap block that the new thread
 * frees; its handle stays open until JoinThread, which must be called once for it.
 */
#include "platform/threads.h"

#include <process.h>
#include <windows.h>

#include <new>

#include "platform/fault_injection.h"
#include "platform/win32/failure.h"

namespace platform {
namespace {

struct Start {
    ThreadMain main;
    void* argument;
};

unsigned __stdcall RunStart(void* raw) {
    // Copied and freed before main runs, so the block is not leaked if main ends the thread
    // without returning.
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.main(start.argument);
    return 0;
}

}  // namespace

bool StartThread(ThreadMain main, void* argument, ThreadHandle* handle) {
    if (detail::TakeFault(FaultOperation::kStartThread)) {
        return false;
    }
    auto* start = new (std::nothrow) Start{main, argument};
    if (start == nullptr) {
        return win32::Fail(ENOMEM);
    }
    // _beginthreadex rather than CreateThread: the C runtime sets up its
    // per-thread data for the new thread.
    const uintptr_t thread = _beginthreadex(nullptr, 0, RunStart, start, 0, nullptr);
    // No thread took over the block, so it is still ours to delete.
    if (thread == 0) {
        delete start;
        return false;  // errno set by the runtime
    }
    handle->value = thread;
    return true;
}

void JoinThread(ThreadHandle handle) {
    const auto thread = reinterpret_cast<HANDLE>(handle.value);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

unsigned ProcessorCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011
        // becomes 1010, 1000, then 0, giving 3.
        for (; process != 0; process &= process - 1) {
            ++count;
        }
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

}  // namespace platform
