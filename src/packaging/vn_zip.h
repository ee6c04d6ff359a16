// The zip archive writer: packs every regular file under a directory into a
// new archive, deflate-compressed, each entry named by its path relative to
// that directory.
//
// Short-lived: construct, call ZipDirectory once, destroy. One thread.
#pragma once

#include <cstdint>

#include "packaging/zip_entry.h"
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
    // or more gets the Zip64 end records. Directories leave no entry.
    // REQUIRES: `zipPath` lies outside `rootDir`.
    // True when every file was stored and the archive closed (and, with
    // SetFlushToDisk, on the disk); the stored names are then appended to
    // `storedNames` when given. On false, GetLastError() says why; the archive
    // stays on disk as far as it got. Nothing that cannot be listed or read
    // is passed over: a listing or status query that fails, a search that
    // cannot be read to its end, anything listed that is neither a directory
    // nor a regular file its owner may read, each fails the call.
    // Memory exhaustion throws std::bad_alloc, after closing the archive.
    bool ZipDirectory(const CZtString& rootDir, const CZtString& zipPath,
                      CZtStringList* storedNames = nullptr);

    // The message of the most recent failure; empty until one occurs.
    const CZtString& GetLastError() const { return m_lastError; }
    // The system's error number behind that failure (a failed write, read,
    // open, listing or status query); 0 when it has none.
    int GetLastErrorNumber() const { return m_lastErrorNumber; }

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
    // SetDefaultZipCompressionThreads (zip_archive.h), else one thread per
    // processor.
    void SetCompressionThreads(int threads) { m_compressionThreads = threads; }

    // Flush the archive to the disk before ZipDirectory returns true.
    void SetFlushToDisk(bool flush) { m_flush = flush; }

  private:
    bool Failed(const char* message, int errorNumber);

    CZtString m_lastError;
    int m_lastErrorNumber = 0;
    uint64_t m_zip64Threshold = kZip64EntryThreshold;
    int m_compressionThreads = -1;
    bool m_flush = false;
};
