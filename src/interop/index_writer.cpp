// WriteIndex: index.html, generated from constant pieces and m_pages.
#include "files/zt_file.h"
#include "interop/archive_output.h"
#include "interop/failure_text.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"
#include "text/zt_grow_string.h"

using tabulon::interop::ArchiveOutput;

namespace {

constexpr const char* kIndexFileName = "index.html";
constexpr const char* kLineEnd = "\n";
constexpr const char* kDocumentType =
    "!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"";
// Stands before the head element, as the index has always been written.
constexpr const char* kContentType =
    "meta http-equiv=\"Content-type\" content=\"text/html;charset=UTF-8\" /";
constexpr const char* kHeadingSuffix = "Conversion Index";

void AppendRaw(CZtString& out, const CZtString& text) {
    out.AppendBytes(text.GetText(), static_cast<int>(text.GetLength()));
}

void OpenTag(CZtString& out, const char* element) {
    out.AppendBytes("<");
    out.AppendBytes(element);
    out.AppendBytes(">");
}

void CloseTag(CZtString& out, const char* element) {
    out.AppendBytes("</");
    out.AppendBytes(element);
    out.AppendBytes(">");
}

void OpenTagLine(CZtString& out, const char* element) {
    OpenTag(out, element);
    out.AppendBytes(kLineEnd);
}

void CloseTagLine(CZtString& out, const char* element) {
    CloseTag(out, element);
    out.AppendBytes(kLineEnd);
}

PageEntry* EntryAt(const LList& pages, uint32_t position) {
    PageEntry* entry = nullptr;
    pages.GetItem(position, &entry);
    return entry;
}

// The index is made in pieces of about this size and handed on: an index of
// hundreds of thousands of pages is never held whole.
constexpr unsigned kIndexPieceBytes = 32 * 1024;

// Hands `out` to the sink once it holds a piece's worth (always when `last`).
bool Hand(CZtString& out, ArchiveOutput::TextSink sink, void* target, bool last) {
    if (out.GetLength() < kIndexPieceBytes && !last) {
        return true;
    }
    const bool taken = out.GetLength() == 0 || sink(target, out.GetText(), out.GetLength());
    out.Clear();
    return taken;
}

}  // namespace

bool ProduceIndex(const CZtMatrixReportConverter& converter, ArchiveOutput::TextSink sink,
                  void* target) {
    const CZtString& name = *converter.m_reportName;
    // Grown in large steps: a piece takes hundreds of appends.
    CZtGrowString out(kIndexPieceBytes);
    out.AppendBytes("<");
    out.AppendBytes(kDocumentType);
    out.AppendBytes(">");
    out.AppendBytes(kLineEnd);
    OpenTagLine(out, "html");
    out.AppendBytes("<");
    out.AppendBytes(kContentType);
    out.AppendBytes(">");
    out.AppendBytes(kLineEnd);
    OpenTagLine(out, "head");
    OpenTagLine(out, "title");
    AppendRaw(out, name);
    CloseTagLine(out, "title");
    CloseTagLine(out, "head");
    OpenTagLine(out, "body");
    OpenTagLine(out, "h1");
    AppendRaw(out, name);
    out.AppendBytes(" ");
    out.AppendBytes(kHeadingSuffix);
    CloseTagLine(out, "h1");
    for (uint32_t i = 1; i <= converter.m_pages.m_count; ++i) {
        const PageEntry* entry = EntryAt(converter.m_pages, i);
        if (entry == nullptr || !entry->pagePath) {
            continue;
        }
        out.AppendBytes("<a href=\"");
        AppendRaw(out, MakeLinkTarget(*entry->pagePath, converter.m_stagingDir));
        out.AppendBytes("\">Rows ");
        out.AppendBytes(CZtString(entry->firstRow).GetText());
        out.AppendBytes("-");
        out.AppendBytes(CZtString(entry->lastRow).GetText());
        out.AppendBytes("</a>");
        out.AppendBytes(kLineEnd);
        out.AppendBytes("<br/>");
        out.AppendBytes(kLineEnd);
        if (!Hand(out, sink, target, false)) {
            return false;
        }
    }
    CloseTagLine(out, "body");
    CloseTagLine(out, "html");
    return Hand(out, sink, target, true);
}

CZtString MakeLinkTarget(const CZtString& pagePath, const CZtString& stagingDir) {
    CZtString relative(pagePath);
    if (stagingDir.GetLength() > 0) {
        relative.RemoveAll(stagingDir.GetText());
    }
    // Only the two characters that would change what a relative link means
    // are escaped: '%' starts an escape and '#' a fragment.
    CZtString target;
    const char* text = relative.GetText();
    for (unsigned i = 0; i < relative.GetLength(); ++i) {
        if (text[i] == '%') {
            target.AppendBytes("%25");
        } else if (text[i] == '#') {
            target.AppendBytes("%23");
        } else {
            target.AppendBytes(text + i, 1);
        }
    }
    return target;
}

bool WriteIndex(CZtMatrixReportConverter& converter) {
    if (converter.m_archive) {
        return converter.m_archive->StoreIndex(converter, ProduceIndex);
    }
    CZtString path(converter.m_stagingDir);
    AppendWithSeparator(path, CZtString(kIndexFileName));
    CZtFile file(path);
    if (!file.Create()) {
        NoteFailure(converter, "creating", path, file.m_errorText);
        return false;
    }
    const bool written = ProduceIndex(
        converter,
        [](void* target, const char* bytes, uint32_t count) {
            return static_cast<CZtFile*>(target)->Write(bytes, count) == static_cast<int>(count);
        },
        &file);
    // A close that reports a write the system could not make is a failed
    // write too.
    const bool closed = file.CloseChecked();
    if (!written || !closed) {
        NoteFailure(converter, "writing", path,
                    file.m_errorText.GetLength() > 0 ? file.m_errorText
                                                     : CZtString("the write was cut short"));
    }
    return written && closed;
}
