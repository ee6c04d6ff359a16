#include "interop/zt_mutex.h"

#include "platform/mutex.h"

CZtMutexOsSpecific::~CZtMutexOsSpecific() {
    platform::MutexDestroy(m_hMutex);
}

// The wrapper first, the operating-system mutex second: if the wrapper cannot
// be had, no mutex is left behind without an owner.
CZtMutex::CZtMutex(const char* name)
    : m_osSpecific(std::make_unique<CZtMutexOsSpecific>(nullptr)), m_mutexName(name) {
    m_osSpecific->m_hMutex = platform::MutexCreate();
}

CZtMutex::~CZtMutex() = default;

bool CZtMutex::Lock(int timeoutMs) {
    return platform::MutexLock(m_osSpecific->m_hMutex, timeoutMs);
}

bool CZtMutex::Unlock() {
    return platform::MutexUnlock(m_osSpecific->m_hMutex);
}
