// The zip archive writer: packs every regular file under a directory into a
// new archive, deflate-compressed, each entry named by its path relative to
// that directory.
//
// Short-lived: construct, call ZipDirectory once, destroy. One thread.
#pragma once

#include "text/zt_string.h"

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
    // separator. Names that are not plain ASCII are marked as UTF-8. Each
    // entry carries the file's last-write time as a local DOS date and time.
    // REQUIRES: `zipPath` lies outside `rootDir`.
    // True when every file was stored and the archive closed. On false,
    // GetLastError() says why; the archive stays on disk as far as it got.
    // A directory that cannot be listed gives an archive without entries.
    // Memory exhaustion throws std::bad_alloc, after closing the archive.
    bool ZipDirectory(const CZtString& rootDir, const CZtString& zipPath);

    // The message of the most recent failure; empty until one occurs.
    const CZtString& GetLastError() const { return m_lastError; }

  private:
    CZtString m_lastError;
};
