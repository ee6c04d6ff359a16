#include "platform/mutex.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/posix/failure.h"

namespace platform {

// A recursive pthread mutex: recursion gives the Win32 re-entrancy. Robust,
// so that an owner that ends while holding it leaves it abandoned (EOWNERDEAD
// to the next locker) instead of locked for ever. The owner and its levels
// are also kept here, so that an unlock by a thread that does not own it is
// refused (EPERM) before it reaches pthreads: glibc would refuse it as well,
// but a thread checker reports the call itself as a misuse.
class OsMutex {
  public:
    pthread_mutex_t handle;
    // The owner's marker (the address of a thread-local byte), null when
    // unowned, and how often the owner holds it. Both are written only by the
    // thread that holds the mutex.
    std::atomic<const void*> owner{nullptr};
    int levels = 0;
};

namespace {

thread_local const char t_threadMarker = 0;

const void* ThisThread() {
    return &t_threadMarker;
}

// After a successful lock: the caller holds one more level.
void TakeLevel(OsMutex* mutex, bool abandoned) {
    if (!abandoned && mutex->owner.load(std::memory_order_relaxed) == ThisThread()) {
        ++mutex->levels;
        return;
    }
    mutex->owner.store(ThisThread(), std::memory_order_relaxed);
    mutex->levels = 1;  // an abandoned mutex passes with one level
}

}  // namespace

OsMutex* MutexCreate() {
    auto* mutex = new (std::nothrow) OsMutex;
    if (mutex == nullptr) {
        posix::Fail(ENOMEM);
        return nullptr;
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    int rc = pthread_mutex_init(&mutex->handle, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete mutex;
        posix::Fail(rc);
        return nullptr;
    }
    return mutex;
}

void MutexDestroy(OsMutex* mutex) {
    if (mutex != nullptr) {
        pthread_mutex_destroy(&mutex->handle);
        delete mutex;
    }
}

namespace {

int TimedLock(pthread_mutex_t* handle, int timeoutMs) {
    if (timeoutMs < 0) {
        return pthread_mutex_lock(handle);
    }
    if (timeoutMs == 0) {
        return pthread_mutex_trylock(handle);
    }
    // Against the monotonic clock, so a change of the wall clock does not
    // stretch or cut the wait.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    return pthread_mutex_clocklock(handle, CLOCK_MONOTONIC, &deadline);
}

}  // namespace

bool MutexLock(OsMutex* mutex, int timeoutMs) {
    if (mutex == nullptr) {
        return posix::Fail(EINVAL);
    }
    int rc = TimedLock(&mutex->handle, timeoutMs);
    if (rc == 0 || rc == EOWNERDEAD) {
        TakeLevel(mutex, rc == EOWNERDEAD);
    }
    if (rc == EOWNERDEAD) {
        // Abandoned: the caller owns it now, but learns of it by a false
        // result, as with WAIT_ABANDONED.
        pthread_mutex_consistent(&mutex->handle);
        return posix::Fail(EOWNERDEAD);
    }
    return rc == 0 ? true : posix::Fail(rc);
}

bool MutexUnlock(OsMutex* mutex) {
    if (mutex == nullptr) {
        return posix::Fail(EINVAL);
    }
    // Another thread never sees its own marker here, since only the owner
    // writes it: a foreign or unowned unlock is refused without a call.
    if (mutex->owner.load(std::memory_order_relaxed) != ThisThread()) {
        return posix::Fail(EPERM);
    }
    const int levels = mutex->levels;
    if (--mutex->levels == 0) {
        mutex->owner.store(nullptr, std::memory_order_relaxed);
    }
    int rc = pthread_mutex_unlock(&mutex->handle);
    if (rc != 0) {
        // A marker left by an ended thread whose address this one now has:
        // pthreads knows better; nothing changed.
        mutex->owner.store(ThisThread(), std::memory_order_relaxed);
        mutex->levels = levels;
    }
    return rc == 0 ? true : posix::Fail(rc);
}

}  // namespace platform
