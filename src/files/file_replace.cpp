/*
 * Picks the object whose security settings a moved file takes, and carries those settings over.
 * Read must come before the move replaces the source, and WriteTo after it; without a successful
 * Read, WriteTo does nothing.
 */
#include "files/file_replace.h"

#include "packaging/paths.h"

CZtString GetSecuritySource(const CZtString& target, bool targetExists) {
    if (targetExists) {
        return target;
    }
    CZtString directory;
    GetDirectoryPart(target, directory);
    directory.TrimRight("\\/");
    return directory;
}

namespace tabulon::files {

SecuritySnapshot::~SecuritySnapshot() {
    if (m_service == nullptr) {
        return;
    }
    for (Entry& entry : m_entries) {
        m_service->Release(entry.settings);
        entry.settings = nullptr;
    }
}

void SecuritySnapshot::Read(platform::SecurityService* service, const CZtString& source) {
    // Kept for WriteTo and the destructor, so the service must outlive the snapshot.
    m_service = service;
    if (service == nullptr) {
        return;
    }
    const char16_t* path = source.GetWide();
    // Owner first: a service that does not implement it implements none.
    for (Entry& entry : m_entries) {
        entry.result = service->Read(path, entry.kind, &entry.settings);
        if (&entry == &m_entries.front() && entry.result == platform::kSecurityNotImplemented) {
            return;
        }
    }
    // Set even when single reads failed; WriteTo checks each entry's result itself.
    m_writable = true;
}

void SecuritySnapshot::WriteTo(const CZtString& path) const {
    if (!m_writable) {
        return;
    }
    const char16_t* wide = path.GetWide();
    for (const Entry& entry : m_entries) {
        if (entry.result == 0 && entry.settings != nullptr) {
            m_service->Write(wide, entry.kind, entry.settings);  // the result changes nothing
        }
    }
}

}  // namespace tabulon::files
