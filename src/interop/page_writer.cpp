// WritePage: one page file, header + rows + footer byte for byte.
#include <memory>

#include "files/zt_file.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"

namespace {

// One write of the whole string; true when every byte went out.
bool WriteAll(CZtFile& file, const CZtString& text) {
    const unsigned length = text.GetLength();
    return file.Write(text.GetText(), length) == static_cast<int>(length);
}

}  // namespace

bool WritePage(CZtMatrixReportConverter& converter, const CZtString& directory,
               const CZtString& rows, unsigned firstRow, unsigned lastRow, const CZtString& header,
               const CZtString& footer) {
    const std::unique_ptr<CZtString> fileName = MakePageFileName(converter, firstRow, lastRow);

    // The entry goes in first, so the index can be written from m_pages alone.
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
    CZtFile file(path);
    if (!file.Create()) {
        return false;
    }
    const bool written = WriteAll(file, header) && WriteAll(file, rows) && WriteAll(file, footer);
    file.Close();
    return written;
}
