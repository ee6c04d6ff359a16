// Page file names and the separator rule shared by the writers and staging.
#include <memory>

#include "files/file_names.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"

void AppendWithSeparator(CZtString& path, const CZtString& name) {
    // A one-character directory ("." or "n") needs its separator as much as
    // any other; only an empty path or one that already ends in a separator
    // gets none.
    const unsigned length = path.GetLength();
    const char last = length > 0 ? path.GetText()[length - 1] : '\\';
    if (last != '\\' && last != '/') {
        path.AppendChar('\\');
    }
    path.AppendBytes(name.GetText(), static_cast<int>(name.GetLength()));
}

std::unique_ptr<CZtString> MakePageFileName(const CZtMatrixReportConverter& converter,
                                            unsigned firstRow, unsigned lastRow) {
    auto name = std::make_unique<CZtString>(*converter.m_reportName);
    name->Append("(");
    name->Append(CZtString(firstRow).GetText());
    name->Append("-");
    name->Append(CZtString(lastRow).GetText());
    name->Append(").html");
    SanitizeFileName(*name);
    return name;
}
