// Naming and starting one archive entry.
#pragma once

#include <minizip/zip.h>

#include "text/zt_string.h"

// The entry name of `path`: its bytes after the leading run that equals
// `rootDir`, compared byte by byte. Separators stay as they are (backslashes);
// a `rootDir` ending in '\' leaves no leading separator. Stored in `name`.
void ZipEntryName(const CZtString& rootDir, const CZtString& path, CZtString& name);

// Starts a deflated entry (default level, Zip64 information) named `name`
// with the times and attributes of `info`. A name of plain ASCII goes through
// zipOpenNewFileInZip64; any other name gets general-purpose bit 11, which
// says the name is UTF-8, through the call that takes the flag, with every
// other setting the same. Returns minizip's result: ZIP_OK (0) or an error.
int OpenZipEntry(zipFile zip, const CZtString& name, const zip_fileinfo& info);
