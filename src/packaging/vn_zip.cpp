// Packing a directory tree into a new archive through minizip.
//
// File access: the archive is written by minizip through file functions over
// the platform layer (zip_file_functions.h), and each file is read through
// the platform's descriptors, so paths in Windows form work the same for both
// and every system call stays behind the platform seam.
#include "packaging/vn_zip.h"

#include <minizip/zip.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "containers/heap.h"
#include "packaging/paths.h"
#include "packaging/zip_file_functions.h"
#include "packaging/zip_ordered_writer.h"
#include "packaging/zip_records.h"
#include "packaging/zip_store.h"
#include "platform/error_texts.h"
#include "platform/threads.h"
#include "text/zt_string_list.h"

namespace {

using zip_store::kReadBufferBytes;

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

// Threads that compress entries when the caller has not chosen: one per
// processor the process may use, up to eight (beyond that the writing
// thread, which reads every file and writes every entry, is the limit).
constexpr unsigned kMaxCompressionThreads = 8;
std::atomic<int> g_defaultCompressionThreads{-1};

unsigned AutomaticThreads() {
    const unsigned processors = platform::ProcessorCount();
    return processors < kMaxCompressionThreads ? processors : kMaxCompressionThreads;
}

}  // namespace

// Every listed file through minizip, which compresses as it is handed the
// bytes.
const char* CVnZip::StoreAll(zipFile zip, const CZtString& rootDir, const CZtStringList& list,
                             char* buffer, zip_store::StoredEntries* stored) const {
    zip_store::EntryPlan plan;
    for (uint32_t position = 1; position <= list.m_count; ++position) {
        const CZtString* path = nullptr;
        if (list.GetItem(position, &path) && path != nullptr &&
            zip_store::PlanEntry(rootDir, *path, m_zip64Threshold, &plan)) {
            if (const char* failure = zip_store::StoreStreamed(zip, *path, plan, buffer, stored)) {
                return failure;
            }
        }
    }
    return nullptr;
}

// Every listed file compressed ahead of writing, on `threads` workers (one
// means this thread), and put in as a raw entry; the same archive.
const char* CVnZip::StoreAllAhead(zipFile zip, const CZtString& rootDir, const CZtStringList& list,
                                  char* buffer, unsigned threads,
                                  zip_store::StoredEntries* stored) const {
    // One thread compresses on its own: a worker beside an idle writer gains
    // nothing.
    CVnOrderedZipWriter writer(zip, buffer, stored, threads > 1 ? threads : 0);
    zip_store::EntryPlan plan;
    for (uint32_t position = 1; position <= list.m_count; ++position) {
        const CZtString* path = nullptr;
        if (list.GetItem(position, &path) && path != nullptr &&
            zip_store::PlanEntry(rootDir, *path, m_zip64Threshold, &plan)) {
            if (const char* failure = writer.Add(*path, plan)) {
                return failure;
            }
        }
    }
    return writer.Finish();
}

void SetDefaultZipCompressionThreads(int threads) {
    g_defaultCompressionThreads.store(threads);
}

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
    zip_store::StoredEntries stored;
    CZtStringList list;
    // A listing that fails stores nothing; the archive is still closed and
    // the result is that of closing it.
    if (ListFilesRecursive(rootDir, list, false)) {
        const int chosen =
            m_compressionThreads >= 0 ? m_compressionThreads : g_defaultCompressionThreads.load();
        const unsigned threads = chosen < 0 ? AutomaticThreads() : static_cast<unsigned>(chosen);
        failure = threads == 0
                      ? StoreAll(archive.Get(), rootDir, list, buffer.get(), &stored)
                      : StoreAllAhead(archive.Get(), rootDir, list, buffer.get(), threads, &stored);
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
