// Zip mode: the archive a conversion writes as it cuts the pages, under a
// hidden name beside the output path (hidden_names.h), moved over the output
// only once complete. Nothing is staged: each page is read from the report
// into memory (or, when too large to hold, fed piece by piece) and compressed
// into the archive; the index follows; the extra files are stored from where
// they are and removed from there only once the archive is in place.
//
// Entries are those the staging directory would have packed, in the order
// they are made: names (the page directory's name, a backslash, the page's
// file name; index.html; the extra files beside the pages), data, times (the
// moment each was written; an extra file's last write), attributes, the text
// bit, the Unicode Path field and the Zip64 choice. An extra file whose name
// is a page's replaces that page, and of two extra files of one name the
// later one is stored, as the moves into a page directory would have had it.
//
// Contract: a member of the converter, used on the conversion's thread
// only. Failures are the bool results, with the reason noted on the
// converter (failure_text.h). Destroying an unfinished archive joins its
// workers and removes the hidden file; the extra files are never touched
// before the archive is in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/zt_string.h"

class CZtMatrixReportConverter;

namespace tabulon::html {
class ReportBytes;
}
namespace tabulon::packaging {
class ZipArchive;
}

namespace tabulon::interop {

class ArchiveOutput {
  public:
    ArchiveOutput();
    virtual ~ArchiveOutput();
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    // Reads the converter's extra-file list for the names they will take in
    // the page directory. Touches no file.
    void Prepare(const CZtMatrixReportConverter& converter);

    // Stores a page under `entryName` (header, then the rows the string holds
    // or the bytes of `source` at from..to up to the first zero byte among
    // them, then footer). `rowsLength` receives the length of the rows kept.
    // The archive is created with the first entry. False when the archive
    // fails (noted as writing page N) or the report could not be read
    // (`source->IsIntact()` false: nothing noted, the driver names it).
    bool StorePage(CZtMatrixReportConverter& converter, const CZtString& entryName,
                   const CZtString& header, const CZtString* rows,
                   tabulon::html::ReportBytes* source, unsigned from, unsigned to,
                   const CZtString& footer, uint32_t& rowsLength);

    // Stores index.html, whose `length` bytes `produce` hands to its sink in
    // order (it may be called twice: once to count, once to store).
    using TextSink = bool (*)(void* sink, const char* bytes, uint32_t count);
    using TextProducer = bool (*)(const CZtMatrixReportConverter& converter, TextSink sink,
                                  void* target);
    bool StoreIndex(CZtMatrixReportConverter& converter, TextProducer produce);

    // Checks every extra file (as the move into the page directory would)
    // and stores each one that is to be delivered. Nothing is removed yet.
    bool StoreExtraFiles(CZtMatrixReportConverter& converter);

    // Finishes the archive, flushes it to the disk, moves it over the output
    // path (carrying the replaced file's security settings) and then removes
    // the extra files from their places. False, with nothing changed at the
    // output path or at the extra files' places, when any step before the
    // move fails.
    bool Deliver(CZtMatrixReportConverter& converter);

  private:
    struct Extra;

    bool Open(CZtMatrixReportConverter& converter);
    bool IsShadowed(const CZtString& entryName) const;
    bool NoteArchiveFailure(CZtMatrixReportConverter& converter, const char* step);
    void RemoveExtraFiles();

    std::unique_ptr<tabulon::packaging::ZipArchive> m_zip;
    CZtString m_hiddenPath;
    std::u16string m_hiddenWide;
    bool m_placed = false;
    std::vector<Extra> m_extras;
    uint32_t m_shadowedPages = 0;  // replaced by extra files: not stored
};

}  // namespace tabulon::interop

// The reason behind a failure of the archive writer, for the host: the
// system's text where a system call failed, else the writer's own message
// (its lines joined).
CZtString ZipFailureReason(const CZtString& message, int errorNumber);

// Moves the finished archive at `hiddenPath` over the output path, in one
// step, carrying the security settings of the file it replaces (or of the
// directory), then flushes the directory. Once moved the conversion counts as
// delivered (m_outputDelivered), even if memory runs out in what follows.
// False, with the reason noted and nothing changed at the output path, when
// the move fails (a read-only archive there is never replaced).
bool MoveArchiveIntoPlace(CZtMatrixReportConverter& converter, const CZtString& hiddenPath);

// For tests and benchmarks that compare the two ways of making an archive:
// true makes zip mode stage the pages in the temporary directory and pack
// them with CVnZip::ZipDirectory, as it did before pages went straight into
// the archive. Read once per conversion, by PrepareDirectories.
void SetZipThroughStaging(bool throughStaging);
bool IsZipThroughStaging();
