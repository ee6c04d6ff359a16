/*
 * Stores one file as an archive entry: the entry is opened from its plan, the file's bytes pass
 * through the caller's buffer into minizip, then the entry is closed and counted. The first
 * failure ends the work and comes back as a constant message.
 */
#include "packaging/zip_store.h"

#include "packaging/zip_entry.h"
#include "platform/descriptors.h"

namespace tabulon::zip_store {
namespace {

// Owns the descriptor, so every return from the copy loop closes it; a copy would close it twice.
class OpenFile {
  public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile() {
        if (m_fd >= 0) {
            platform::Close(m_fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int Get() const { return m_fd; }

  private:
    int m_fd;
};

// Copies the file's bytes into the open entry. Returns the failure message,
// or null when every byte was passed on.
const char* CopyFileData(zipFile zip, const CZtString& path, char* buffer) {
    OpenFile file(platform::Open(path.GetWide(), platform::kOpenReadOnly | platform::kOpenBinary,
                                 platform::kShareDenyNone, 0));
    if (file.Get() < 0) {
        return kOpenFailed;
    }
    for (;;) {
        // The end of the file ends the loop, not the planned size: 40,000 bytes may arrive as
        // 16,384, 16,384 and 7,232, then 0.
        const int got = platform::Read(file.Get(), buffer, kReadBufferBytes);
        if (got < 0) {
            return kReadFailed;
        }
        if (got == 0) {
            return nullptr;
        }
        if (zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(got)) < 0) {
            return kWriteFailed;
        }
    }
}

}  // namespace

const char* StoreStreamed(zipFile zip, const CZtString& path, const EntryPlan& plan, char* buffer,
                          StoredEntries* stored) {
    if (OpenZipEntry(zip, plan.name, plan.info, plan.zip64) != ZIP_OK) {
        return kAddFailed;
    }
    if (const char* failure = CopyFileData(zip, path, buffer)) {
        return failure;  // the open entry is finished by zipClose
    }
    if (zipCloseFileInZip(zip) != ZIP_OK) {
        return kEntryCloseFailed;
    }
    // Reached only after a successful close, so a failed entry leaves the totals unchanged.
    stored->Add(plan);
    return nullptr;
}

}  // namespace tabulon::zip_store
