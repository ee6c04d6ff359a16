// The two producers of output files of a conversion: the page files and
// index.html. Operations of the running converter (report_converter.h),
// written as free functions that take it.
//
// Contract:
//   - Called on the conversion's thread only; nothing is locked.
//   - Files are raw bytes: no byte-order mark, no line-end translation, no
//     HTML escaping. Failures are the bool results; the reason stays in the
//     file object's error text and goes no further.
//   - Memory exhaustion throws std::bad_alloc (nothing else is thrown).
#pragma once

#include <cstdint>
#include <memory>

#include "text/zt_string.h"

class CZtMatrixReportConverter;

namespace tabulon::html {
class ReportBytes;
}

// The page's file name: the report name, "(", firstRow, "-", lastRow, ")",
// ".html", then made a valid file name (SanitizeFileName), e.g. "Results: Q1"
// with rows 1 to 25 gives "Results_ Q1(1-25).html".
std::unique_ptr<CZtString> MakePageFileName(const CZtMatrixReportConverter& converter,
                                            unsigned firstRow, unsigned lastRow);

// Appends a PageEntry (firstRow, lastRow, m_pageDir + the page file name) to
// m_pages, then creates or empties the file of that name in `directory` (the
// driver passes m_pageDir) and writes header, rows and footer into it, byte
// for byte. The entry is recorded before the file is written, so it is there
// even when the write fails. False when the file cannot be created (a device
// name included), a write is incomplete or the close reports a failed
// write. Zip mode (m_archive set): the same bytes go into the archive as the
// entry m_pageDir + the page file name, and `directory` is not used.
bool WritePage(CZtMatrixReportConverter& converter, const CZtString& directory,
               const CZtString& rows, unsigned firstRow, unsigned lastRow, const CZtString& header,
               const CZtString& footer);

// WritePage with the rows that ReadPageRowRange found, the bytes of `source`
// at rowsFrom..rowsTo up to the first zero byte among them, whose length goes
// to `rowsLength`. Directory mode: rows of 1 MiB or more go from file to file
// in the kernel where the system can, so a giant row group is never held in
// memory; smaller ones, and a range that may hold a zero byte, pass through
// this process, and a page of up to 64 KiB goes out in one write. Zip mode:
// the page goes into the archive (archive_output.h). False as WritePage, and
// when the range is refused or the report could not be read
// (`source.IsIntact()` false: the driver names that failure).
bool WritePageFromSource(CZtMatrixReportConverter& converter, const CZtString& directory,
                         tabulon::html::ReportBytes& source, unsigned rowsFrom, unsigned rowsTo,
                         unsigned firstRow, unsigned lastRow, const CZtString& header,
                         const CZtString& footer, uint32_t& rowsLength);

// For tests and benchmarks that compare the two ways: true makes
// WritePageFromSource copy every page's rows through a string.
void SetPageRowsThroughMemory(bool throughMemory);

// Writes m_stagingDir + "index.html": an XHTML 1.0 Strict document titled with
// the report name, one link line and one "<br/>" line per entry of m_pages,
// LF line ends. Also written when m_pages is empty (only the heading then).
// False when the file cannot be created or is not written in full, or its
// close reports a failed write. Zip mode: the same bytes go into the archive.
bool WriteIndex(CZtMatrixReportConverter& converter);

// The bytes of index.html, handed to `sink(target, bytes, count)` in order,
// in pieces of some 32 KiB. False when the sink refused a piece.
bool ProduceIndex(const CZtMatrixReportConverter& converter,
                  bool (*sink)(void* target, const char* bytes, uint32_t count), void* target);

// The link target of a page in index.html: `pagePath` with every occurrence
// of `stagingDir` removed (leaving the page directory's name, a backslash and
// the file name), then '%' written as "%25" and '#' as "%23", so that a name
// like "Sales #3" does not link to a fragment of the index itself. Backslashes
// stay.
CZtString MakeLinkTarget(const CZtString& pagePath, const CZtString& stagingDir);

// Appends `name` to `path`, with a backslash between them unless the path is
// empty or already ends in a backslash or slash.
void AppendWithSeparator(CZtString& path, const CZtString& name);
