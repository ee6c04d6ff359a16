// WritePage: one page file, header + rows + footer byte for byte.
#include "interop/page_writer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "files/zt_file.h"
#include "html/report_bytes.h"
#include "interop/archive_output.h"
#include "interop/failure_text.h"
#include "interop/report_converter.h"

using tabulon::html::ReportBytes;

namespace {

std::atomic<bool> g_rowsThroughMemory{false};

// Rows of a page within the usual limits (about 1 MiB) are copied faster
// through a string than by the kernel's file-to-file copy, which moves them
// through a pipe 64 KiB at a time; the kernel copy is for the row groups
// that would otherwise have to be held in memory whole.
constexpr unsigned kKernelCopyMinimumBytes = 1u << 20;

// Pages up to this size are put together in memory and written with one
// write: a report cut one row group a page makes hundreds of thousands.
constexpr uint64_t kOneWritePageBytes = 64 * 1024;

// One write of the whole string; true when every byte went out.
bool WriteAll(CZtFile& file, const char* bytes, uint32_t length) {
    return file.Write(bytes, length) == static_cast<int>(length);
}
bool WriteAll(CZtFile& file, const CZtString& text) {
    return WriteAll(file, text.GetText(), text.GetLength());
}

// Records the page in m_pages and answers the entry's path. The entry goes
// in first, so the index can be written from m_pages alone.
const CZtString& RecordPage(CZtMatrixReportConverter& converter, unsigned firstRow,
                            unsigned lastRow, std::unique_ptr<CZtString>& fileName) {
    fileName = MakePageFileName(converter, firstRow, lastRow);
    auto entry = std::make_unique<PageEntry>();
    entry->firstRow = firstRow;
    entry->lastRow = lastRow;
    entry->pagePath = std::make_unique<CZtString>(converter.m_pageDir);
    AppendWithSeparator(*entry->pagePath, *fileName);
    PageEntry* raw = entry.get();
    converter.m_pages.Insert(1, LArray::kLast, &raw, sizeof(raw));
    entry.release();  // owned by m_pages from here on
    return *raw->pagePath;
}

// Creates the page's file in `directory`; false when it cannot be created.
bool StartPage(CZtMatrixReportConverter& converter, const CZtString& directory,
               const CZtString& fileName, CZtFile& file) {
    CZtString path(directory);
    AppendWithSeparator(path, fileName);
    file.SetName(path);
    if (!file.Create()) {
        NoteFailure(converter, "creating page", path, file.m_errorText);
        return false;
    }
    return true;
}

// Closes the page file; when it was not written in full, or its close
// reports a write the system could not make, notes why (unless the report
// failed to read, which the driver names) and answers false.
bool FinishPage(CZtMatrixReportConverter& converter, CZtFile& file, bool written,
                bool reportFailed = false) {
    const bool closed = file.CloseChecked();
    if ((!written || !closed) && !reportFailed) {
        CZtString step("writing page ");
        step.Append(CZtString(converter.GetPageCount()).GetText());
        step.Append(" in");
        CZtString reason(file.m_errorText);
        if (reason.GetLength() == 0) {
            reason.Assign("the write was cut short");
        }
        NoteFailure(converter, step.GetText(), file.m_name, reason);
    }
    return written && closed;
}

// Writes header, rows and footer: for a small page in one write, else piece
// by piece. `rows` hands the rows to its sink and answers their length, or
// -1.
bool WritePieces(CZtFile& file, const CZtString& header, const CZtString& footer,
                 uint64_t rowsBound,
                 const std::function<int64_t(const ReportBytes::PieceSink&)>& rows,
                 uint32_t& rowsLength) {
    const uint64_t bound = uint64_t{header.GetLength()} + rowsBound + footer.GetLength();
    if (bound <= kOneWritePageBytes) {
        std::string page;
        page.reserve(static_cast<size_t>(bound));
        page.append(header.GetText(), header.GetLength());
        const int64_t length = rows([&page](const char* bytes, uint32_t n) {
            page.append(bytes, n);
            return true;
        });
        if (length < 0) {
            return false;
        }
        rowsLength = static_cast<uint32_t>(length);
        page.append(footer.GetText(), footer.GetLength());
        return WriteAll(file, page.data(), static_cast<uint32_t>(page.size()));
    }
    if (!WriteAll(file, header)) {
        return false;
    }
    const int64_t length =
        rows([&file](const char* bytes, uint32_t n) { return WriteAll(file, bytes, n); });
    if (length < 0) {
        return false;
    }
    rowsLength = static_cast<uint32_t>(length);
    return WriteAll(file, footer);
}

}  // namespace

bool WritePage(CZtMatrixReportConverter& converter, const CZtString& directory,
               const CZtString& rows, unsigned firstRow, unsigned lastRow, const CZtString& header,
               const CZtString& footer) {
    std::unique_ptr<CZtString> fileName;
    const CZtString& pagePath = RecordPage(converter, firstRow, lastRow, fileName);
    uint32_t rowsLength = 0;
    if (converter.m_archive) {
        return converter.m_archive->StorePage(converter, pagePath, header, &rows, nullptr, 0, 0,
                                              footer, rowsLength);
    }
    CZtFile file;
    if (!StartPage(converter, directory, *fileName, file)) {
        return false;
    }
    const bool written = WritePieces(
        file, header, footer, rows.GetLength(),
        [&rows](const ReportBytes::PieceSink& sink) -> int64_t {
            return rows.GetLength() == 0 || sink(rows.GetText(), rows.GetLength())
                       ? int64_t{rows.GetLength()}
                       : -1;
        },
        rowsLength);
    return FinishPage(converter, file, written);
}

bool WritePageFromSource(CZtMatrixReportConverter& converter, const CZtString& directory,
                         ReportBytes& source, unsigned rowsFrom, unsigned rowsTo, unsigned firstRow,
                         unsigned lastRow, const CZtString& header, const CZtString& footer,
                         uint32_t& rowsLength) {
    rowsLength = 0;
    if (rowsTo < rowsFrom || rowsTo >= source.GetSize()) {
        return false;  // refused before a file is made
    }
    std::unique_ptr<CZtString> fileName;
    const CZtString& pagePath = RecordPage(converter, firstRow, lastRow, fileName);
    if (converter.m_archive) {
        return converter.m_archive->StorePage(converter, pagePath, header, nullptr, &source,
                                              rowsFrom, rowsTo, footer, rowsLength);
    }
    // A zero byte ends the rows a page keeps; only reading them shows where.
    const bool inKernel = !g_rowsThroughMemory.load(std::memory_order_relaxed) &&
                          rowsTo - rowsFrom >= kKernelCopyMinimumBytes &&
                          source.IsZeroFree(rowsFrom, rowsTo);
    CZtFile file;
    if (!StartPage(converter, directory, *fileName, file)) {
        return false;
    }
    bool written;
    if (inKernel) {
        written = WriteAll(file, header);
        if (written) {
            const int64_t copied = source.CopyRangeTo(rowsFrom, rowsTo, file);
            written = copied >= 0;
            rowsLength = written ? static_cast<uint32_t>(copied) : 0;
        }
        written = written && WriteAll(file, footer);
    } else {
        written = WritePieces(
            file, header, footer, uint64_t{rowsTo} - rowsFrom + 1,
            [&](const ReportBytes::PieceSink& sink) {
                return source.ReadRange(rowsFrom, rowsTo, sink);
            },
            rowsLength);
    }
    return FinishPage(converter, file, written, !source.IsIntact());
}

void SetPageRowsThroughMemory(bool throughMemory) {
    g_rowsThroughMemory.store(throughMemory);
}
