// The zip archive writer: packs every regular file under a directory into a
// new archive, deflate-compressed, each entry named by its path relative to
// that directory.
//
// Short-lived: construct, call ZipDirectory once, destroy. One thread.
#pragma once

#include <cstdint>

#include <minizip/zip.h>

#include "packaging/zip_entry.h"
#include "packaging/zip_store.h"
#include "text/zt_string.h"

class CZtStringList;

class CVnZip {
  public:
    CVnZip() = default;
    virtual ~CVnZip() = default;

    CVnZip(const CVnZip&) = delete;
    CVnZip& operator=(const CVnZip&) = delete;

    // Creates `zipPath` (an existing file there is replaced) and stores every
    // regular file listed under `rootDir`, in listing order. Entry names are
    // the paths with `rootDir` taken off the front, separators kept as they
    // are (backslashes); a `rootDir` ending in '\' leaves no leading
    // separator. Names that are not plain ASCII are marked as UTF-8 and carry
    // the Unicode Path extra field. Each entry carries the file's last-write
    // time as a local DOS date and time. Files of at least the Zip64 threshold
    // get Zip64 sizes, in the local header too; an archive of 65,535 entries
    // or more gets the Zip64 end records.
    // REQUIRES: `zipPath` lies outside `rootDir`.
    // True when every file was stored and the archive closed. On false,
    // GetLastError() says why; the archive stays on disk as far as it got.
    // A directory that cannot be listed gives an archive without entries.
    // Memory exhaustion throws std::bad_alloc, after closing the archive.
    bool ZipDirectory(const CZtString& rootDir, const CZtString& zipPath);

    // The message of the most recent failure; empty until one occurs.
    const CZtString& GetLastError() const { return m_lastError; }

    // Files of at least `bytes` are stored with Zip64 sizes. The default,
    // kZip64EntryThreshold, is what 32-bit fields cannot be trusted to hold;
    // tests lower it to see Zip64 entries without writing 4 GiB.
    void SetZip64Threshold(uint64_t bytes) { m_zip64Threshold = bytes; }

    // How entries are compressed; the archive is the same byte for byte
    // either way. 0: minizip compresses each file as it reads it. 1: each
    // file is compressed in memory on the calling thread ahead of writing it
    // (files of a few MiB; larger ones as with 0). n > 1: the same on up to
    // n worker threads (at most 8), joined before ZipDirectory returns; with
    // none started, as 1. Negative (the default): the process-wide choice of
    // SetDefaultZipCompressionThreads, else one thread per processor.
    void SetCompressionThreads(int threads) { m_compressionThreads = threads; }

  private:
    const char* StoreAll(zipFile zip, const CZtString& rootDir, const CZtStringList& list,
                         char* buffer, zip_store::StoredEntries* stored) const;
    const char* StoreAllAhead(zipFile zip, const CZtString& rootDir, const CZtStringList& list,
                              char* buffer, unsigned threads,
                              zip_store::StoredEntries* stored) const;

    CZtString m_lastError;
    uint64_t m_zip64Threshold = kZip64EntryThreshold;
    int m_compressionThreads = -1;
};

// The choice CVnZip objects make when not told (SetCompressionThreads):
// negative for one thread per processor. For tests and benchmarks that
// compare the ways of compressing through a whole conversion.
void SetDefaultZipCompressionThreads(int threads);
