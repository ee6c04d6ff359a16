#include "platform/mutex.h"

#include <windows.h>

#include <new>

#include "platform/win32/failure.h"

namespace platform {

// A Win32 mutex object: re-entrant, owned by the locking thread, and handed
// on as abandoned when its owner ends (WAIT_ABANDONED), natively.
class OsMutex {
  public:
    HANDLE handle = nullptr;
};

OsMutex* MutexCreate() {
    auto* mutex = new (std::nothrow) OsMutex;
    if (mutex == nullptr) {
        win32::FailWithWin32(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // No security attributes, not initially owned, no name.
    mutex->handle = CreateMutexW(nullptr, FALSE, nullptr);
    if (mutex->handle == nullptr) {
        win32::FailWithLastError();
        delete mutex;
        return nullptr;
    }
    return mutex;
}

void MutexDestroy(OsMutex* mutex) {
    if (mutex != nullptr) {
        CloseHandle(mutex->handle);
        delete mutex;
    }
}

bool MutexLock(OsMutex* mutex, int timeoutMs) {
    if (mutex == nullptr) {
        return win32::FailWith(ERROR_INVALID_HANDLE, EINVAL);
    }
    DWORD wait = WaitForSingleObject(mutex->handle,
                                     timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    switch (wait) {
        case WAIT_OBJECT_0:
            return true;
        case WAIT_ABANDONED:
            // Owned now, but reported as a failure, as the header says.
            SetLastError(ERROR_SEM_OWNER_DIED);
            return win32::Fail(EOWNERDEAD);
        case WAIT_TIMEOUT:
            SetLastError(WAIT_TIMEOUT);
            return win32::Fail(ETIMEDOUT);
        default:
            return win32::FailWithLastError();
    }
}

bool MutexUnlock(OsMutex* mutex) {
    if (mutex == nullptr) {
        return win32::FailWith(ERROR_INVALID_HANDLE, EINVAL);
    }
    if (ReleaseMutex(mutex->handle)) {
        return true;
    }
    // ERROR_NOT_OWNER: the calling thread does not own it.
    return win32::FailWithLastError();
}

}  // namespace platform
