// WritePage: one page file, header + rows + footer byte for byte.
#include "interop/page_writer.h"

#include <atomic>
#include <memory>

#include "files/zt_file.h"
#include "html/report_bytes.h"
#include "interop/failure_text.h"
#include "interop/report_converter.h"

namespace {

std::atomic<bool> g_rowsThroughMemory{false};

// Rows of a page within the usual limits (about 1 MiB) are copied faster
// through a string than by the kernel's file-to-file copy, which moves them
// through a pipe 64 KiB at a time; the kernel copy is for the row groups
// that would otherwise have to be held in memory whole.
constexpr unsigned kKernelCopyMinimumBytes = 1u << 20;

// One write of the whole string; true when every byte went out.
bool WriteAll(CZtFile& file, const CZtString& text) {
    const unsigned length = text.GetLength();
    return file.Write(text.GetText(), length) == static_cast<int>(length);
}

// Records the page in m_pages and creates its file in `directory`; false
// when the file cannot be created. The entry goes in first, so the index can
// be written from m_pages alone.
bool StartPage(CZtMatrixReportConverter& converter, const CZtString& directory, unsigned firstRow,
               unsigned lastRow, CZtFile& file) {
    const std::unique_ptr<CZtString> fileName = MakePageFileName(converter, firstRow, lastRow);

    auto entry = std::make_unique<PageEntry>();
    entry->firstRow = firstRow;
    entry->lastRow = lastRow;
    entry->pagePath = std::make_unique<CZtString>(converter.m_pageDir);
    AppendWithSeparator(*entry->pagePath, *fileName);
    PageEntry* raw = entry.get();
    converter.m_pages.Insert(1, LArray::kLast, &raw, sizeof(raw));
    entry.release();  // owned by m_pages from here on

    CZtString path(directory);
    AppendWithSeparator(path, *fileName);
    file.SetName(path);
    if (!file.Create()) {
        NoteFailure(converter, "creating page", path, file.m_errorText);
        return false;
    }
    return true;
}

// Closes the page file; when it was not written in full, notes why (unless
// the report failed to read, which the driver names) and answers false.
bool FinishPage(CZtMatrixReportConverter& converter, CZtFile& file, bool written,
                bool reportFailed = false) {
    if (!written && !reportFailed) {
        CZtString step("writing page ");
        step.Append(CZtString(converter.GetPageCount()).GetText());
        step.Append(" in");
        CZtString reason(file.m_errorText);
        if (reason.GetLength() == 0) {
            reason.Assign("the write was cut short");
        }
        NoteFailure(converter, step.GetText(), file.m_name, reason);
    }
    file.Close();
    return written;
}

}  // namespace

bool WritePage(CZtMatrixReportConverter& converter, const CZtString& directory,
               const CZtString& rows, unsigned firstRow, unsigned lastRow, const CZtString& header,
               const CZtString& footer) {
    CZtFile file;
    if (!StartPage(converter, directory, firstRow, lastRow, file)) {
        return false;
    }
    const bool written = WriteAll(file, header) && WriteAll(file, rows) && WriteAll(file, footer);
    return FinishPage(converter, file, written);
}

bool WritePageFromSource(CZtMatrixReportConverter& converter, const CZtString& directory,
                         CZtReportBytes& source, unsigned rowsFrom, unsigned rowsTo,
                         unsigned firstRow, unsigned lastRow, const CZtString& header,
                         const CZtString& footer, uint32_t& rowsLength) {
    rowsLength = 0;
    if (rowsTo < rowsFrom || rowsTo >= source.GetSize()) {
        return false;  // refused before a file is made
    }
    // A zero byte ends the rows a page keeps; only reading them shows where.
    const bool inKernel = !g_rowsThroughMemory.load(std::memory_order_relaxed) &&
                          rowsTo - rowsFrom >= kKernelCopyMinimumBytes &&
                          source.IsZeroFree(rowsFrom, rowsTo);
    CZtFile file;
    if (!StartPage(converter, directory, firstRow, lastRow, file)) {
        return false;
    }
    bool written = WriteAll(file, header);
    if (written) {
        const int64_t copied =
            inKernel ? source.CopyRangeTo(rowsFrom, rowsTo, file)
                     : source.ReadRange(rowsFrom, rowsTo, [&file](const char* bytes, uint32_t n) {
                           return file.Write(bytes, n) == static_cast<int>(n);
                       });
        written = copied >= 0;
        rowsLength = written ? static_cast<uint32_t>(copied) : 0;
    }
    written = written && WriteAll(file, footer);
    return FinishPage(converter, file, written, !source.IsIntact());
}

void SetPageRowsThroughMemory(bool throughMemory) {
    g_rowsThroughMemory.store(throughMemory);
}
