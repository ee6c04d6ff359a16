// The state of the one running conversion (CZtMatrixReportConverter), the
// record of a written page (PageEntry), the registry through which another
// thread reaches the running conversion, and the library side of the three
// exported functions.
//
// Threads: a converter belongs to the thread that runs the conversion, except
// for m_cancelRequested, which any thread may set through RequestCancel while
// holding g_ReportConverterMutex. Lock order: g_ReportConverterMutex before
// m_cancelMutex; neither is held while files are read or written.
// ConvertReport also holds a turn mutex of its own for its whole call (taken
// before both), which only a second ConvertReport waits for.
#pragma once

#include <cstdint>
#include <memory>

#include "containers/l_array.h"
#include "interop/archive_output.h"
#include "interop/output_staging.h"
#include "interop/staging_lock.h"
#include "interop/zt_mutex.h"
#include "text/zt_string.h"

#include "TabulonInterop.h"

// One page written: its row groups (numbered from 1 over the whole report)
// and the full path of its file inside the page directory.
struct PageEntry {
    uint32_t firstRow = 0;
    uint32_t lastRow = 0;
    std::unique_ptr<CZtString> pagePath;
};

class CZtMatrixReportConverter {
  public:
    // The strings and the extra-file list (elements: CZtString*) are borrowed
    // and must outlive the converter; extraFiles may be null.
    CZtMatrixReportConverter(const CZtString* inputPath, const CZtString* reportName,
                             const CZtString* outputPath, int32_t maxPageBytes,
                             int32_t maxRowsPerPage, bool zipOutput, const LList* extraFiles);
    // Frees the page records. An archive still being written is abandoned:
    // its workers are joined and its hidden file removed.
    ~CZtMatrixReportConverter();
    CZtMatrixReportConverter(const CZtMatrixReportConverter&) = delete;
    CZtMatrixReportConverter& operator=(const CZtMatrixReportConverter&) = delete;

    uint32_t GetPageCount() const { return m_pages.m_count; }
    // REQUIRES: 1 <= position <= GetPageCount().
    const PageEntry& GetPage(uint32_t position) const;

    // Sets m_cancelRequested under m_cancelMutex.
    void RequestCancel();
    // Reads m_cancelRequested under m_cancelMutex.
    bool IsCancelRequested();

    const CZtString* m_inputPath;
    const CZtString* m_reportName;
    const CZtString* m_outputPath;
    int32_t m_maxPageBytes;
    int32_t m_maxRowsPerPage;
    bool m_zipOutput;
    const LList* m_extraFiles;
    // Elements: PageEntry*, owned, in writing order.
    LList m_pages;
    // Ends with a backslash once made; empty until then.
    CZtString m_stagingDir;
    CZtString m_pageDir;
    // The staging directory's lock mark, held from the reservation of its
    // name; dropped when the converter is destroyed (the staging is gone by
    // then) or before the caller's files are moved into the staging.
    tabulon::interop::StagingLock m_stagingLock;
    CZtMutex m_cancelMutex;
    bool m_cancelRequested = false;
    // The extra files moved into the page directory so far, for giving them
    // back when the conversion fails after the move.
    tabulon::interop::MovedFiles m_movedFiles;
    // Set as soon as the result has reached its destination (archive written,
    // directory moved): from then on the conversion has succeeded, even if
    // memory runs out in what follows, and the extra files belong to it.
    bool m_outputDelivered = false;
    // Why the conversion failed, for GetLastConversionError (failure_text.h);
    // empty while nothing failed.
    CZtString m_failureText;
    // Zip mode: the archive the pages go into as they are cut; set by
    // PrepareDirectories, null in directory mode (and when zip mode stages,
    // SetZipThroughStaging). In zip mode m_stagingDir stays empty and
    // m_pageDir is the page directory's name inside the archive.
    std::unique_ptr<tabulon::interop::ArchiveOutput> m_archive;
};

// The running converter, or null. Written only under g_ReportConverterMutex,
// by the converting thread; the driver reads it on that thread without the
// mutex.
extern CZtMatrixReportConverter* g_ReportConverter;
extern CZtMutex g_ReportConverterMutex;

namespace tabulon::interop {

// The exported functions without their C boundary. ConvertReport also stops
// everything thrown (memory exhaustion): the conversion is undone (extra
// files given back, staging directory removed, converter withdrawn) and the
// result is ConvertOutputError. A call made while another thread converts
// waits for that conversion to end; a call from inside a running
// conversion's progress callback is refused with ConvertOutputError.
int ConvertReport(const char16_t* inputPath, const char16_t* reportName, const char16_t* outputPath,
                  int32_t maxPageBytes, int32_t maxRowsPerPage, bool zipOutput,
                  const char16_t* const* extraFiles, uint32_t extraFileCount,
                  ConversionProgressCallback progress);
int CancelConversionAsync();
int GetTBNIVersion();

}  // namespace tabulon::interop
