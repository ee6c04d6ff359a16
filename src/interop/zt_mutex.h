// The mutex that guards the converter registry and a converter's cancel flag.
//
// Keeps the behaviour of the operating-system mutex beneath it: owned by the
// thread that locked it, re-entrant for that thread (unlock as often as
// locked), unlockable only by its owner. Create, lock and unlock never
// throw; a mutex whose operating-system object could not be created answers
// false to every Lock and Unlock.
//
// Thread-safe: that is its purpose. Destroy it only when no thread holds it.
#pragma once

#include <memory>

namespace platform {
class OsMutex;
}

// The operating-system part of a CZtMutex, kept apart so that the portable
// class names no platform type beyond an opaque pointer.
class CZtMutexOsSpecific {
  public:
    // Takes ownership of `handle`, which may be null.
    explicit CZtMutexOsSpecific(platform::OsMutex* handle) : m_hMutex(handle) {}
    CZtMutexOsSpecific(const CZtMutexOsSpecific&) = delete;
    CZtMutexOsSpecific& operator=(const CZtMutexOsSpecific&) = delete;
    // Slot 0: frees the operating-system mutex when there is one.
    virtual ~CZtMutexOsSpecific();

    platform::OsMutex* m_hMutex;
};

class CZtMutex {
  public:
    // Creates an unowned operating-system mutex. `name` names the mutex for
    // diagnostics only; it must be a static text (it is not copied).
    explicit CZtMutex(const char* name);
    CZtMutex(const CZtMutex&) = delete;
    CZtMutex& operator=(const CZtMutex&) = delete;
    // Slot 0.
    virtual ~CZtMutex();

    // Slot 1: waits up to timeoutMs (-1: for ever) to own the mutex. True only
    // when it is now owned after a normal wait; a time-out, a mutex abandoned
    // by a thread that ended while owning it, or a failure give false.
    virtual bool Lock(int timeoutMs);
    // Slot 2: gives up one level of ownership; false when the calling thread
    // does not own the mutex.
    virtual bool Unlock();

    const char* GetName() const { return m_mutexName; }

  private:
    std::unique_ptr<CZtMutexOsSpecific> m_osSpecific;
    const char* m_mutexName;
};

namespace tabulon::interop {

// Holds a CZtMutex from construction to destruction (lock without time-out),
// so that nothing thrown in between can leave it locked.
class MutexGuard {
  public:
    explicit MutexGuard(CZtMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(-1); }
    ~MutexGuard() { m_mutex.Unlock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

  private:
    CZtMutex& m_mutex;
};

}  // namespace tabulon::interop
