// An operating-system mutex owned by the thread that locks it.
//
// Keeps the behaviour of a Win32 mutex object: re-entrant (the owner may lock
// again and must unlock as often), only the owner can unlock, and a mutex
// whose owner thread ended without unlocking is handed to the next locker
// together with a false result ("abandoned").
#pragma once

namespace platform {

class OsMutex;  // opaque

// Names avoid CreateMutex and friends, which <windows.h> defines as macros.

// Creates an unowned mutex. Returns null on failure, with errno and the last
// system error set. Destroy with MutexDestroy.
OsMutex* MutexCreate();

// Frees the mutex; null is allowed.
// REQUIRES: no thread holds it (unlike a Win32 handle, a held mutex must not
// be destroyed).
void MutexDestroy(OsMutex* mutex);

// Waits up to timeoutMs milliseconds (-1 waits for ever, 0 only tries) to own
// the mutex. True when the caller now owns it, also when it already did.
// False on time-out, on failure, and when the mutex was abandoned by a
// thread that ended while owning it: the caller then owns it nevertheless
// and unlocks it as usual, as with WAIT_ABANDONED.
bool MutexLock(OsMutex* mutex, int timeoutMs);

// Gives up one level of ownership. False (errno EPERM) when the calling
// thread does not own the mutex; the mutex is then unchanged.
bool MutexUnlock(OsMutex* mutex);

}  // namespace platform
