/*
 * Reads one kind of a file's security settings, writes it back to a path and frees it, through two
 * advapi32 functions looked up at run time. FindSecurityService hands out one shared service, or
 * null when the library is not loaded or a function is not found. Settings from Read belong to the
 * caller until they go to Release; Write only borrows them.
 */
#include "platform/security.h"

#include <accctrl.h>
#include <windows.h>

#include <new>
#include <string>

#include "platform/win32/system_path.h"

namespace platform {

// One kind of settings read from a file: the descriptor GetNamedSecurityInfoW
// allocated (freed with LocalFree) and the part of it that kind names.
class SecuritySettings {
  public:
    // The sid and acl below point into this block, so they are valid only until it is freed.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID sid = nullptr;  // owner or group
    PACL acl = nullptr;  // discretionary or system list
};

namespace {

using GetNamedSecurityInfoFn = DWORD(WINAPI*)(LPCWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*,
                                              PSID*, PACL*, PACL*, PSECURITY_DESCRIPTOR*);
using SetNamedSecurityInfoFn = DWORD(WINAPI*)(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID,
                                              PSID, PACL, PACL);

class Advapi32Security final : public SecurityService {
  public:
    Advapi32Security(GetNamedSecurityInfoFn get, SetNamedSecurityInfoFn set)
        : m_get(get), m_set(set) {}

    // Returns a Win32 error code rather than setting the last error. ERROR_SUCCESS with *settings
    // left null means the file has nothing of that kind, so callers must check both.
    uint32_t Read(const char16_t* path, SecurityKind kind, SecuritySettings** settings) override {
        *settings = nullptr;
        PSID owner = nullptr, group = nullptr;
        PACL dacl = nullptr, sacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // The kind is cast straight to the request flags, so SecurityKind's values must equal the
        // matching SECURITY_INFORMATION bits. The temporary SystemPath lives until this full
        // expression ends, which keeps its text valid during the call.
        DWORD rc = m_get(win32::SystemPath(path).c_str(), SE_FILE_OBJECT,
                         static_cast<SECURITY_INFORMATION>(kind), &owner, &group, &dacl, &sacl,
                         &descriptor);
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        // Only the pointer that belongs to the requested kind is kept; a kind that matches none of
        // the four leaves both null and is reported as nothing found.
        PSID sid = kind == SecurityKind::kOwner   ? owner
                   : kind == SecurityKind::kGroup ? group
                                                  : nullptr;
        PACL acl = kind == SecurityKind::kDiscretionaryList ? dacl
                   : kind == SecurityKind::kSystemList      ? sacl
                                                            : nullptr;
        if (sid == nullptr && acl == nullptr) {
            LocalFree(descriptor);  // nothing of that kind on the object
            return ERROR_SUCCESS;
        }
        auto* block = new (std::nothrow) SecuritySettings;
        if (block == nullptr) {
            LocalFree(descriptor);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        // From here the block owns the descriptor. The earlier exits free it themselves, because
        // no caller would ever see it.
        block->descriptor = descriptor;
        block->sid = sid;
        block->acl = acl;
        *settings = block;
        return ERROR_SUCCESS;
    }

    uint32_t Write(const char16_t* path, SecurityKind kind,
                   const SecuritySettings* settings) override {
        SECURITY_INFORMATION info = static_cast<SECURITY_INFORMATION>(kind);
        // Access lists are written as explicit, protected lists.
        if (kind == SecurityKind::kDiscretionaryList) {
            // Protected means that entries of the parent directory are no longer inherited, so the
            // file ends up with just the list given here.
            info |= PROTECTED_DACL_SECURITY_INFORMATION;
        } else if (kind == SecurityKind::kSystemList) {
            info |= PROTECTED_SACL_SECURITY_INFORMATION;
        }
        // Null settings, as Read gives for an absent kind, become a null pointer for the part that
        // info names.
        PSID sid = settings ? settings->sid : nullptr;
        PACL acl = settings ? settings->acl : nullptr;
        // SetNamedSecurityInfoW takes the name as writable text.
        std::wstring name(win32::SystemPath(path).c_str());
        // The kind's own argument alone carries a value. Settings read as one kind must be written
        // as the same kind, since a list read as discretionary would otherwise be stored as the
        // system list.
        return m_set(name.data(), SE_FILE_OBJECT, info,
                     kind == SecurityKind::kOwner ? sid : nullptr,
                     kind == SecurityKind::kGroup ? sid : nullptr,
                     kind == SecurityKind::kDiscretionaryList ? acl : nullptr,
                     kind == SecurityKind::kSystemList ? acl : nullptr);
    }

    // Frees the descriptor before the block that holds its address. Null is accepted, so the
    // result of a Read that found nothing can be passed here too.
    void Release(SecuritySettings* settings) override {
        if (settings != nullptr) {
            LocalFree(settings->descriptor);
            delete settings;
        }
    }

  private:
    GetNamedSecurityInfoFn m_get;
    SetNamedSecurityInfoFn m_set;
};

}  // namespace

SecurityService* FindSecurityService() {
    // Only when the process has advapi32 loaded already: GetModuleHandleW
    // never loads it. errno and the last system error are kept.
    DWORD savedError = GetLastError();
    int savedErrno = errno;
    SecurityService* found = nullptr;
    if (HMODULE advapi = GetModuleHandleW(L"advapi32.dll")) {
        auto get = reinterpret_cast<GetNamedSecurityInfoFn>(
            reinterpret_cast<void*>(GetProcAddress(advapi, "GetNamedSecurityInfoW")));
        auto set = reinterpret_cast<SetNamedSecurityInfoFn>(
            reinterpret_cast<void*>(GetProcAddress(advapi, "SetNamedSecurityInfoW")));
        // Both functions are required, so a service that is handed out can read as well as write.
        // The static below is initialised by the first call that gets here, and later calls return
        // the same object.
        if (get != nullptr && set != nullptr) {
            // Built once, lives as long as the process.
            static Advapi32Security* service = new (std::nothrow) Advapi32Security(get, set);
            found = service;
        }
    }
    SetLastError(savedError);
    errno = savedErrno;
    return found;
}

}  // namespace platform
