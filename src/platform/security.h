// The optional service that reads and writes a file's security settings
// (owner, group, system and discretionary access lists), so that a replace
// can carry them from the replaced file to the one that takes its place.
#pragma once

#include <cstdint>

namespace platform {

// The four kinds of settings, each read and written on its own; the values
// are those of the Win32 *_SECURITY_INFORMATION bits.
enum class SecurityKind : uint32_t {
    kOwner = 1,
    kGroup = 2,
    kDiscretionaryList = 4,
    kSystemList = 8,
};

// Result of Read when the system does not implement it (ERROR_CALL_NOT_IMPLEMENTED).
inline constexpr uint32_t kSecurityNotImplemented = 120;

class SecuritySettings;  // opaque block owned by the caller of Read

class SecurityService {
  public:
    virtual ~SecurityService() = default;

    // Reads one kind of settings of the file or directory at `path`. Returns 0
    // on success, else the system's error code (kSecurityNotImplemented when
    // the call exists but does nothing). On success `*settings` receives a
    // block to give back with Release, or null when the object has no settings
    // of that kind.
    virtual uint32_t Read(const char16_t* path, SecurityKind kind, SecuritySettings** settings) = 0;

    // Writes one kind onto `path`; access lists are written as explicit
    // (protected, not inherited) lists. Returns 0 or the system's error code.
    virtual uint32_t Write(const char16_t* path, SecurityKind kind,
                           const SecuritySettings* settings) = 0;

    // Frees a block from Read; null is allowed.
    virtual void Release(SecuritySettings* settings) = 0;
};

// Finds the service only when the process has it loaded already; the lookup
// never loads anything. Returns null when the service is absent, which it
// always is on POSIX: file ownership and modes are not carried across a
// replace there. errno and the last system error are left untouched.
// The returned service lives as long as the process.
SecurityService* FindSecurityService();

}  // namespace platform
