/*
 * Starts and joins threads through pthreads and counts the usable processors; a thread's function
 * and argument travel to it in a heap block.
 */
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

#include "platform/fault_injection.h"
#include "platform/posix/failure.h"

namespace platform {
namespace {

struct Start {
    ThreadMain main;
    void* argument;
};

void* RunStart(void* raw) {
    Start start = *static_cast<Start*>(raw);
    // The block belongs to the new thread from here on; freeing it before main runs means it is
    // gone even if main never returns.
    delete static_cast<Start*>(raw);
    start.main(start.argument);
    return nullptr;
}

}  // namespace

bool StartThread(ThreadMain main, void* argument, ThreadHandle* handle) {
    if (detail::TakeFault(FaultOperation::kStartThread)) {
        return false;
    }
    auto* start = new (std::nothrow) Start{main, argument};
    if (start == nullptr) {
        posix::Fail(ENOMEM);
        return false;
    }
    pthread_t thread;
    const int rc = pthread_create(&thread, nullptr, RunStart, start);
    if (rc != 0) {
        // No thread took the block over, so it is freed here.
        delete start;
        posix::Fail(rc);
        return false;
    }
    // The new thread may already be running before this store.
    handle->value = static_cast<uintptr_t>(thread);
    return true;
}

void JoinThread(ThreadHandle handle) {
    pthread_join(static_cast<pthread_t>(handle.value), nullptr);
}

unsigned ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A thread bound to 2 of 8 processors gets 2; the online count serves only when the mask gives
    // no answer.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace platform
