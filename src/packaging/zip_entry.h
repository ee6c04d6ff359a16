// Naming and starting one archive entry.
#pragma once

#include <minizip/zip.h>

#include <cstdint>

#include "text/zt_string.h"

// The entry name of `path`: its bytes after the leading run that equals
// `rootDir`, compared byte by byte. Separators stay as they are (backslashes);
// a `rootDir` ending in '\' leaves no leading separator. Stored in `name`.
void ZipEntryName(const CZtString& rootDir, const CZtString& path, CZtString& name);

// Files from this size on are stored with Zip64 sizes: their compressed or
// uncompressed size may not fit 32 bits. Below it the local header has no
// Zip64 extra field, exactly like the central one, so readers that compare
// the two find them equal.
inline constexpr uint64_t kZip64EntryThreshold = 0xFF000000;

// Starts a deflated entry (default level) named `name` with the times and
// attributes of `info`, with Zip64 sizes when `zip64` is set. A name of plain
// ASCII goes through zipOpenNewFileInZip64. Any other name gets
// general-purpose bit 11, which says the name is UTF-8, and in the local and
// central headers the Unicode Path extra field (version 1, the CRC-32 of the
// stored name, the UTF-8 name), which Info-ZIP's readers take over the name
// they would otherwise decode from the DOS code page; every other setting is
// the same. Returns minizip's result: ZIP_OK (0) or an error.
// With `raw` the entry takes data compressed beforehand with the same
// settings (EntryDeflater), to be finished by zipCloseFileInZipRaw64 with
// its uncompressed size and CRC; the headers are those of the same entry
// compressed by minizip when `info` carries the text bit deflate found.
int OpenZipEntry(zipFile zip, const CZtString& name, const zip_fileinfo& info, bool zip64,
                 bool raw = false);
