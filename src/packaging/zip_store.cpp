#include "packaging/zip_store.h"

#include "packaging/paths.h"
#include "packaging/zip_entry.h"
#include "packaging/zip_entry_time.h"
#include "platform/descriptors.h"
#include "platform/file_status.h"

namespace zip_store {
namespace {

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

bool IsRegular(const CZtString& path, platform::Status* status) {
    return GetPathStatus(path, 'r', status) && (status->mode & platform::kModeRegular) != 0;
}

// Copies the file's bytes into the open entry. Returns the failure message,
// or null when every byte was passed on.
const char* CopyFileData(zipFile zip, const CZtString& path, char* buffer) {
    OpenFile file(platform::Open(path.GetWide(), platform::kOpenReadOnly | platform::kOpenBinary,
                                 platform::kShareDenyNone, 0));
    if (file.Get() < 0) {
        return "Zip module: Unable to open file to read for insertion into zip archive.";
    }
    for (;;) {
        const int got = platform::Read(file.Get(), buffer, kReadBufferBytes);
        if (got < 0) {
            return "Zip module: Error during read of file for insertion into zip archive.";
        }
        if (got == 0) {
            return nullptr;
        }
        if (zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(got)) < 0) {
            return "Zip module: Unable to write file into zip archive.";
        }
    }
}

}  // namespace

bool IsRegularFile(const CZtString& path) {
    platform::Status status;
    return IsRegular(path, &status);
}

bool PlanEntry(const CZtString& rootDir, const CZtString& path, uint64_t zip64Threshold,
               EntryPlan* plan) {
    platform::Status status;
    if (!IsRegular(path, &status)) {
        return false;  // directories and vanished paths leave no entry
    }
    plan->size = static_cast<uint64_t>(status.size);
    // A file that grows past 4 GiB after this choice makes minizip refuse to
    // finish the entry: a failure, never a corrupt archive.
    plan->zip64 = plan->size >= zip64Threshold;
    // The last-write time comes from the status just read rather than from a
    // directory search on the path: on POSIX '*' and '?' are legal in names,
    // and a search would take them as wildcards and could meet another file.
    plan->info = zip_fileinfo{};
    plan->info.dosDate = ZipEntryDosDateTime(status.lastWrite);
    ZipEntryName(rootDir, path, plan->name);
    return true;
}

const char* StoreStreamed(zipFile zip, const CZtString& path, const EntryPlan& plan, char* buffer,
                          StoredEntries* stored) {
    if (OpenZipEntry(zip, plan.name, plan.info, plan.zip64) != ZIP_OK) {
        return "Zip module: Unable to add new file to zip archive.";
    }
    if (IsRegularFile(path)) {
        if (const char* failure = CopyFileData(zip, path, buffer)) {
            return failure;  // the open entry is finished by zipClose
        }
    }
    if (zipCloseFileInZip(zip) != ZIP_OK) {
        return "Zip module: Unable to close file inserted into zip archive.";
    }
    ++stored->count;
    stored->anyZip64 = stored->anyZip64 || plan.zip64;
    return nullptr;
}

}  // namespace zip_store
