// Packing a directory tree into a new archive through minizip.
//
// File access: the archive is written by minizip through file functions over
// the platform layer (zip_file_functions.h), and each file is read through
// the platform's descriptors, so paths in Windows form work the same for both
// and every system call stays behind the platform seam.
#include "packaging/vn_zip.h"

#include <minizip/zip.h>

#include <cstdint>
#include <memory>

#include "containers/heap.h"
#include "packaging/paths.h"
#include "packaging/zip_entry.h"
#include "packaging/zip_entry_time.h"
#include "packaging/zip_file_functions.h"
#include "packaging/zip_records.h"
#include "platform/descriptors.h"
#include "platform/error_texts.h"
#include "platform/file_status.h"
#include "text/zt_string_list.h"

namespace {

constexpr uint32_t kReadBufferBytes = 16'384;

struct HeapRelease {
    void operator()(void* block) const { tabulon::heap::Release(block); }
};
using ReadBuffer = std::unique_ptr<char, HeapRelease>;

// Closes the archive if the call leaves early (an allocation failure thrown
// while names or messages are built); the normal path closes it itself to
// learn the result.
class OpenArchive {
  public:
    explicit OpenArchive(zipFile zip) : m_zip(zip) {}
    ~OpenArchive() {
        if (m_zip != nullptr) {
            zipClose(m_zip, nullptr);
        }
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    zipFile Get() const { return m_zip; }
    int Close() {
        const int result = zipClose(m_zip, nullptr);
        m_zip = nullptr;
        return result;
    }

  private:
    zipFile m_zip;
};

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

bool IsRegularFile(const CZtString& path, platform::Status* status) {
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

// What the entries stored so far call for at the end.
struct StoredEntries {
    uint64_t count = 0;
    bool anyZip64 = false;
};

// Stores one listed path as an entry. Returns the failure message, or null
// when the entry was stored or the path was skipped.
const char* StorePath(zipFile zip, const CZtString& rootDir, const CZtString& path, char* buffer,
                      uint64_t zip64Threshold, StoredEntries* stored) {
    platform::Status status;
    if (!IsRegularFile(path, &status)) {
        return nullptr;  // directories and vanished paths leave no entry
    }
    // A file that grows past 4 GiB after this choice makes minizip refuse to
    // finish the entry: a failure, never a corrupt archive.
    const bool zip64 = static_cast<uint64_t>(status.size) >= zip64Threshold;
    // The last-write time comes from the status just read rather than from a
    // directory search on the path: on POSIX '*' and '?' are legal in names,
    // and a search would take them as wildcards and could meet another file.
    zip_fileinfo info{};
    info.dosDate = ZipEntryDosDateTime(status.lastWrite);

    CZtString name;
    ZipEntryName(rootDir, path, name);
    if (OpenZipEntry(zip, name, info, zip64) != ZIP_OK) {
        return "Zip module: Unable to add new file to zip archive.";
    }
    platform::Status again;
    if (IsRegularFile(path, &again)) {
        if (const char* failure = CopyFileData(zip, path, buffer)) {
            return failure;  // the open entry is finished by zipClose
        }
    }
    if (zipCloseFileInZip(zip) != ZIP_OK) {
        return "Zip module: Unable to close file inserted into zip archive.";
    }
    ++stored->count;
    stored->anyZip64 = stored->anyZip64 || zip64;
    return nullptr;
}

}  // namespace

bool CVnZip::ZipDirectory(const CZtString& rootDir, const CZtString& zipPath) {
    ReadBuffer buffer(static_cast<char*>(tabulon::heap::Allocate(kReadBufferBytes)));
    if (!buffer) {
        m_lastError = "Zip module: Unable to allocate memory for compression.";
        return false;
    }

    zlib_filefunc64_def functions;
    FillArchiveFileFunctions(&functions);
    // Only the errno of this open may end up in the message.
    platform::SetErrorNumber(0);
    zipFile zip = zipOpen2_64(zipPath.GetWide(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip == nullptr) {
        const int error = platform::ErrorNumber();
        m_lastError = "Zip module: Unable to open zip file for compression.";
        if (error != 0) {
            m_lastError.Append("\n");
            m_lastError.Append(platform::ErrorNumberText(error).c_str());
        }
        return false;
    }
    OpenArchive archive(zip);

    const char* failure = nullptr;
    StoredEntries stored;
    CZtStringList list;
    // A listing that fails stores nothing; the archive is still closed and
    // the result is that of closing it.
    if (ListFilesRecursive(rootDir, list, false)) {
        for (uint32_t position = 1; failure == nullptr && position <= list.m_count; ++position) {
            const CZtString* path = nullptr;
            if (list.GetItem(position, &path) && path != nullptr) {
                failure = StorePath(archive.Get(), rootDir, *path, buffer.get(), m_zip64Threshold,
                                    &stored);
            }
        }
    }

    const int closed = archive.Close();
    if (failure == nullptr &&
        (closed != ZIP_OK || !CompleteZipRecords(zipPath, stored.count, stored.anyZip64))) {
        failure = "Zip module: Unable to close zip archive.";
    }
    if (failure != nullptr) {
        m_lastError = failure;
        return false;
    }
    return true;
}
