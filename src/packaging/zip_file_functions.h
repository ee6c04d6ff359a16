// The file functions through which minizip reads and writes an archive,
// here over the platform layer's descriptors instead of minizip's default
// C runtime streams.
//
// Why not the defaults: the archive path arrives in Windows form (backslash
// separators, UTF-16 for the platform), which only the platform layer turns
// into a native path; its descriptors are also close-on-exec and pass through
// its fault-injection hook, so tests can make an archive write fail.
//
// Like the streams, the functions gather small writes before they reach the
// file; a failed write fails every later one and the close, so no failure is
// lost between minizip's calls.
#pragma once

#include <minizip/ioapi.h>

// Fills `functions` for zipOpen2_64. The path handed to zipOpen2_64 is then
// the archive's NUL-terminated UTF-16 path (CZtString::GetWide), not bytes.
// A failing open leaves errno as the platform's open set it.
void FillArchiveFileFunctions(zlib_filefunc64_def* functions);
