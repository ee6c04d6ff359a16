// Helpers of CZtFile::Rename that are not members: finding whose security
// settings a moved file should take, and carrying those settings across.
#pragma once

#include <array>
#include <cstdint>

#include "platform/security.h"
#include "text/zt_string.h"

// The object whose settings a file moved to `target` takes: the target itself
// when it exists (it is being replaced), else the directory it lands in,
// without trailing separators.
CZtString GetSecuritySource(const CZtString& target, bool targetExists);

namespace tabulon::files {

// Owner, group, system and discretionary access lists of one file, read
// before a replace and written onto the file that takes its place. Every
// block read is released when the snapshot goes away, whatever happened in
// between. Failures never surface: they only leave settings as they were.
class SecuritySnapshot {
  public:
    SecuritySnapshot() = default;
    ~SecuritySnapshot();
    SecuritySnapshot(const SecuritySnapshot&) = delete;
    SecuritySnapshot& operator=(const SecuritySnapshot&) = delete;

    // Reads the four kinds from `source` through `service`; a null service
    // (the usual case: it is only found when already loaded) reads nothing.
    // A service that does not implement the read stops after the first.
    void Read(platform::SecurityService* service, const CZtString& source);
    // Writes onto `path` each kind whose read succeeded with settings.
    void WriteTo(const CZtString& path) const;

  private:
    struct Entry {
        platform::SecurityKind kind;
        uint32_t result = 1;  // the read's result; 0 is success
        platform::SecuritySettings* settings = nullptr;
    };
    platform::SecurityService* m_service = nullptr;
    bool m_writable = false;
    std::array<Entry, 4> m_entries = {{{platform::SecurityKind::kOwner},
                                       {platform::SecurityKind::kGroup},
                                       {platform::SecurityKind::kSystemList},
                                       {platform::SecurityKind::kDiscretionaryList}}};
};

}  // namespace tabulon::files
