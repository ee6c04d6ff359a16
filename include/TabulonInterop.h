/*
 * TabulonInterop: cuts one large HTML matrix report into self-contained pages
 * with an index.html, delivered as a zip archive or as a directory.
 *
 * The interface is plain C and usable from C and C++ hosts. Strings are
 * NUL-terminated UTF-16 in 16-bit units, of type TBNI_CHAR: wchar_t on Windows
 * (16 bits there, so hosts pass L"..." without casts), char16_t elsewhere
 * (u"..."). The library never keeps a pointer it was given after the call
 * returns.
 *
 * Calling convention: TBNI_CALL, the C convention (cdecl) on 32-bit Windows,
 * for the three functions and for the progress callback. Hosts in other
 * languages must declare it: .NET's default on x86 is StdCall, so its
 * declarations say CallingConvention = CallingConvention.Cdecl (and
 * CharSet = CharSet.Unicode); Python's ctypes uses ctypes.CDLL, not WinDLL.
 * On x86-64 and on Linux there is only one convention.
 */
#ifndef TABULON_INTEROP_H
#define TABULON_INTEROP_H

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#include <uchar.h>
#endif

/* The version of this interface: what GetTBNIVersion() returns. */
#define TBNI_INTERFACE_VERSION 1

#if defined(_WIN32)
#if defined(TABULON_INTEROP_BUILDING)
#define TBNI_EXPORT __declspec(dllexport)
#else
#define TBNI_EXPORT __declspec(dllimport)
#endif
#else
#define TBNI_EXPORT __attribute__((visibility("default")))
#endif

#if defined(_WIN32)
#define TBNI_CALL __cdecl
typedef wchar_t TBNI_CHAR;
#else
#define TBNI_CALL
typedef char16_t TBNI_CHAR;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of ConvertReport. No other value is returned. */
enum ConvertResult {
    /* Pages, index.html and extra files were delivered; also a cancelled
       conversion whose finishing steps succeeded. */
    ConvertSuccess = 0,
    /* The input is not a readable matrix report (no main table, no heading
       row, no table body, no row group, unreadable, or 4 GiB or larger).
       Nothing was written. */
    ConvertInputError = 1,
    /* The output could not be staged, written or delivered, or memory ran
       out. Nothing was delivered and the extra files are where they were. */
    ConvertOutputError = 2
};

/* Receives the fraction of the report consumed so far, once after every page
   written, on the thread that called ConvertReport. Values never decrease;
   the last may lie slightly below or above 1.0. It may call
   CancelConversionAsync. */
typedef void(TBNI_CALL* ConversionProgressCallback)(float fraction);

/* Converts the report at inputPath into pages of at most maxPageBytes bytes
   (header and footer included; a single row group larger than that gets a
   page of its own) and at most maxRowsPerPage row groups (0 or less: one
   group per page), named after reportName.
   zipOutput true: the result is a zip archive created at outputPath.
   zipOutput false: the result is a directory named after reportName moved
   into the directory outputPath; when that name is taken, the name followed
   by 1, 2, ... is used.
   extraFiles: extraFileCount paths (may be null when the count is 0) moved,
   not copied, beside the pages; on failure they are given back. A null
   array with a count above 0 gives ConvertOutputError and moves nothing; a
   count larger than the array cannot be detected and is the caller's fault.
   Only regular files are moved; anything else (a FIFO, a device) gives
   ConvertOutputError.
   progress: may be null.
   Null strings count as empty. Every string must be well-formed UTF-16 (a
   surrogate only as part of a pair): an ill-formed inputPath gives
   ConvertInputError, an ill-formed reportName, outputPath or extra path
   ConvertOutputError, before any file is touched. The report must be a
   regular file (a FIFO or device gives ConvertInputError; no open waits on
   one), and must not shrink while it is converted: a part that can no longer
   be read gives ConvertInputError. Returns a ConvertResult value.
   Threading: runs on the calling thread, which alone calls the progress
   callback and touches the file system; in zip mode up to 8 worker threads
   (one per processor) only compress pages in memory and are joined before
   the call returns. A call made while another
   conversion runs in the process waits until that one has finished. A call
   made from inside the progress callback is refused: it returns
   ConvertOutputError at once and the running conversion goes on.
   Ownership: all arguments are only read during the call. */
TBNI_EXPORT int TBNI_CALL ConvertReport(const TBNI_CHAR* inputPath, const TBNI_CHAR* reportName,
                                        const TBNI_CHAR* outputPath, int32_t maxPageBytes,
                                        int32_t maxRowsPerPage, bool zipOutput,
                                        const TBNI_CHAR* const* extraFiles, uint32_t extraFileCount,
                                        ConversionProgressCallback progress);

/* Asks the running conversion to stop cutting pages; it then finishes
   normally with the pages written so far. Returns at once, without waiting.
   Safe from any thread at any time; with no conversion running it changes
   nothing (a later conversion is not affected). Returns non-zero in every
   normal case, whether or not a conversion was running. */
TBNI_EXPORT int TBNI_CALL CancelConversionAsync(void);

/* Returns the version of this interface, 1 (TBNI_INTERFACE_VERSION). */
TBNI_EXPORT int TBNI_CALL GetTBNIVersion(void);

/* Why the calling thread's last ConvertReport did not succeed, in words: the
   step, the path and the system's reason, e.g. "writing page 12 in
   /tmp/Ztf1A.TMP/Sales/Sales(1-40).html: No space left on device" or "the
   report is larger than 4 GiB". NUL-terminated UTF-16, never null: empty
   before the thread's first call and after a call that returned
   ConvertSuccess. Owned by the library; valid until the same thread calls
   ConvertReport again or ends. Other threads' calls do not change it, and the
   three functions above behave the same whether or not it is called. */
TBNI_EXPORT const TBNI_CHAR* TBNI_CALL GetLastConversionError(void);

#ifdef __cplusplus
}
#endif

#endif /* TABULON_INTEROP_H */
