#include "interop/archive_output.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "files/file_replace.h"
#include "html/report_bytes.h"
#include "interop/extra_file_rules.h"
#include "interop/failure_text.h"
#include "interop/hidden_names.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"
#include "packaging/zip_archive.h"
#include "platform/descriptors.h"
#include "platform/error_texts.h"
#include "platform/file_time.h"
#include "platform/path_ops.h"
#include "platform/security.h"

using tabulon::files::SecuritySnapshot;
using tabulon::html::ReportBytes;
using tabulon::packaging::ZipArchive;

namespace {

std::atomic<bool> g_zipThroughStaging{false};

constexpr const char* kIndexEntryName = "index.html";

CZtString ArchiveReason(const ZipArchive& zip) {
    return ZipFailureReason(zip.LastError(), zip.LastErrorNumber());
}

// The rows of a page: the string's bytes, or the report's bytes in a range.
class PageRows {
  public:
    PageRows(const CZtString* rows, ReportBytes* source, unsigned from, unsigned to)
        : m_rows(rows), m_source(source), m_from(from), m_to(to) {}

    // The most bytes the rows can have, and whether that is their length.
    uint64_t Bound() const {
        return m_rows != nullptr ? m_rows->GetLength() : uint64_t{m_to} - m_from + 1;
    }
    bool IsExact() const { return m_rows != nullptr || m_source->IsZeroFree(m_from, m_to); }

    // Hands the rows to `sink`; their length, or -1 when the report could not
    // be read or the sink refused.
    int64_t Read(const ReportBytes::PieceSink& sink) const {
        if (m_rows != nullptr) {
            const uint32_t length = m_rows->GetLength();
            return length == 0 || sink(m_rows->GetText(), length) ? int64_t{length} : -1;
        }
        return m_source->ReadRange(m_from, m_to, sink);
    }

    // Whether a failure came from the report rather than from the sink.
    bool ReportFailed() const { return m_source != nullptr && !m_source->IsIntact(); }

  private:
    const CZtString* m_rows;
    ReportBytes* m_source;
    unsigned m_from;
    unsigned m_to;
};

bool CountOnly(const char*, uint32_t) {
    return true;
}

}  // namespace

CZtString ZipFailureReason(const CZtString& message, int errorNumber) {
    if (errorNumber != 0) {
        return CZtString(platform::ErrorNumberText(errorNumber).c_str());
    }
    CZtString reason;
    for (unsigned i = 0; i < message.GetLength(); ++i) {
        const char c = message.GetText()[i];
        reason.AppendBytes(c == '\n' ? ": " : &message.GetText()[i], c == '\n' ? 2 : 1);
    }
    return reason;
}

void SetZipThroughStaging(bool throughStaging) {
    g_zipThroughStaging.store(throughStaging);
}

bool IsZipThroughStaging() {
    return g_zipThroughStaging.load();
}

namespace tabulon::interop {

struct ArchiveOutput::Extra {
    CZtString path;       // the caller's path
    CZtString entryName;  // beside the pages
    bool stored = true;   // false once a later extra file of its name replaced it
};

ArchiveOutput::ArchiveOutput() = default;

ArchiveOutput::~ArchiveOutput() {
    // The workers are joined and the file closed before it is removed (an
    // open file cannot be removed on Windows). Its UTF-16 form was made when
    // the name was taken, so this needs no memory.
    m_zip.reset();
    if (!m_placed && !m_hiddenWide.empty()) {
        platform::UnlinkFile(m_hiddenWide.c_str());
    }
}

void ArchiveOutput::Prepare(const CZtMatrixReportConverter& converter) {
    m_extras.clear();
    const LList* list = converter.m_extraFiles;
    for (uint32_t i = 1; list != nullptr && i <= list->m_count; ++i) {
        CZtString* path = nullptr;
        list->GetItem(i, &path);
        if (path == nullptr) {
            continue;
        }
        Extra extra;
        extra.path.Assign(*path);
        extra.entryName.Assign(converter.m_pageDir);
        const CZtString base = ExtraFileBaseName(*path);
        if (base.GetLength() > 0) {
            AppendWithSeparator(extra.entryName, base);
        }
        // Needed again after the delivery, where memory may not be had.
        extra.path.GetWide();
        extra.entryName.GetWide();
        m_extras.push_back(std::move(extra));
    }
}

bool ArchiveOutput::IsShadowed(const CZtString& entryName) const {
    return std::any_of(m_extras.begin(), m_extras.end(), [&](const Extra& extra) {
        return platform::IsSameFileName(extra.entryName.GetWide(), entryName.GetWide());
    });
}

bool ArchiveOutput::NoteArchiveFailure(CZtMatrixReportConverter& converter, const char* step) {
    NoteFailure(converter, step, m_hiddenPath, ArchiveReason(*m_zip));
    return false;
}

// Created with the first entry: a report that turns out not to be one never
// touches the destination.
bool ArchiveOutput::Open(CZtMatrixReportConverter& converter) {
    if (m_zip) {
        return !m_zip->Failed();
    }
    const CZtString directory = ContainingDirectory(*converter.m_outputPath);
    CZtString hidden;
    // The UTF-16 form is kept for the removal, which must not need memory.
    // The file stays open from its creation until the archive has opened it
    // too: a tool stopped at once tells its own hidden archive from another
    // run's by the files its process holds open.
    int held = -1;
    if (!MakeHiddenFile(directory, hidden, &m_hiddenWide, &held)) {
        NoteFailure(converter, "creating the archive in", directory, SystemReason());
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { platform::Close(fd); }
    } closer{held};
    m_hiddenPath.Take(hidden);
    m_zip = std::make_unique<ZipArchive>();
    if (!m_zip->Create(m_hiddenPath)) {
        return NoteArchiveFailure(converter, "creating the archive");
    }
    return true;
}

bool ArchiveOutput::StorePage(CZtMatrixReportConverter& converter, const CZtString& entryName,
                              const CZtString& header, const CZtString* rows, ReportBytes* source,
                              unsigned from, unsigned to, const CZtString& footer,
                              uint32_t& rowsLength) {
    rowsLength = 0;
    if (!Open(converter)) {
        return false;
    }
    const PageRows pageRows(rows, source, from, to);
    const auto failed = [&] {
        CZtString step("writing page ");
        step.Append(CZtString(converter.GetPageCount()).GetText());
        step.Append(" into");
        return NoteArchiveFailure(converter, step.GetText());
    };

    // An extra file of the page's name takes its place in the archive; the
    // rows are still read, for their length and to see the report intact.
    if (IsShadowed(entryName)) {
        const int64_t length = pageRows.Read(CountOnly);
        rowsLength = length >= 0 ? static_cast<uint32_t>(length) : 0;
        ++m_shadowedPages;
        return length >= 0;
    }
    const uint64_t pieces = uint64_t{header.GetLength()} + footer.GetLength();
    uint64_t bound = pieces + pageRows.Bound();
    // The Zip64 choice goes by the page's true size; only where the bound
    // alone would choose it is a range that may end early counted first.
    if (!pageRows.IsExact() && m_zip->NeedsZip64(bound)) {
        const int64_t length = pageRows.Read(CountOnly);
        if (length < 0) {
            return false;
        }
        bound = pieces + static_cast<uint64_t>(length);
    }

    unsigned char* room = nullptr;
    if (!m_zip->BeginBytes(bound, &room)) {
        return failed();
    }
    if (room != nullptr) {
        size_t size = 0;
        const auto put = [&](const char* bytes, uint32_t count) {
            if (size + count > bound) {
                return false;  // the report grew under the conversion
            }
            std::memcpy(room + size, bytes, count);
            size += count;
            return true;
        };
        put(header.GetText(), header.GetLength());
        const int64_t length = pageRows.Read(put);
        if (length < 0 || !put(footer.GetText(), footer.GetLength())) {
            m_zip->AbandonBytes();
            return false;
        }
        rowsLength = static_cast<uint32_t>(length);
        // Stamped when its bytes are complete, as a page file's last write.
        if (!m_zip->CommitBytes(entryName, platform::CurrentFileTime(), size)) {
            return failed();
        }
        return true;
    }
    // Too large to hold: compressed as it is read.
    const auto put = [this](const char* bytes, uint32_t count) {
        return m_zip->PutStreamed(bytes, count);
    };
    if (!m_zip->BeginStreamed(entryName, platform::CurrentFileTime(), m_zip->NeedsZip64(bound)) ||
        !put(header.GetText(), header.GetLength())) {
        return failed();
    }
    const int64_t length = pageRows.Read(put);
    if (length < 0) {
        return pageRows.ReportFailed() ? false : failed();
    }
    if (!put(footer.GetText(), footer.GetLength()) || !m_zip->EndStreamed()) {
        return failed();
    }
    rowsLength = static_cast<uint32_t>(length);
    return true;
}

bool ArchiveOutput::StoreIndex(CZtMatrixReportConverter& converter, TextProducer produce) {
    if (!Open(converter)) {
        return false;
    }
    const CZtString name(kIndexEntryName);
    uint64_t length = 0;
    produce(
        converter,
        [](void* target, const char*, uint32_t count) {
            *static_cast<uint64_t*>(target) += count;
            return true;
        },
        &length);
    const char* step = "writing the index into";
    unsigned char* room = nullptr;
    if (!m_zip->BeginBytes(length, &room)) {
        return NoteArchiveFailure(converter, step);
    }
    if (room != nullptr) {
        struct Room {
            unsigned char* at;
            uint64_t left;
        } target{room, length};
        const bool complete = produce(
            converter,
            [](void* raw, const char* bytes, uint32_t count) {
                auto* room = static_cast<Room*>(raw);
                if (count > room->left) {
                    return false;
                }
                std::memcpy(room->at, bytes, count);
                room->at += count;
                room->left -= count;
                return true;
            },
            &target);
        if (!complete || target.left != 0) {
            m_zip->AbandonBytes();
            NoteFailure(converter, step, m_hiddenPath,
                        CZtString("the index changed as it was made"));
            return false;
        }
        if (!m_zip->CommitBytes(name, platform::CurrentFileTime(), static_cast<size_t>(length))) {
            return NoteArchiveFailure(converter, step);
        }
        return true;
    }
    if (!m_zip->BeginStreamed(name, platform::CurrentFileTime(), m_zip->NeedsZip64(length)) ||
        !produce(
            converter,
            [](void* zip, const char* bytes, uint32_t count) {
                return static_cast<ZipArchive*>(zip)->PutStreamed(bytes, count);
            },
            m_zip.get()) ||
        !m_zip->EndStreamed()) {
        return NoteArchiveFailure(converter, step);
    }
    return true;
}

bool ArchiveOutput::StoreExtraFiles(CZtMatrixReportConverter& converter) {
    // Checked as the moves into a page directory check them, all before the
    // first is stored: a failure then leaves every file where it is.
    for (size_t i = 0; i < m_extras.size(); ++i) {
        Extra& extra = m_extras[i];
        CZtString reason;
        bool ok = CheckExtraFile(extra.path, reason);
        for (size_t k = 0; ok && k < i; ++k) {
            Extra& earlier = m_extras[k];
            if (IsSameExtraPath(earlier.path, extra.path)) {
                reason.Assign("the file has already been moved");
                ok = false;
            } else if (platform::IsSameFileName(earlier.entryName.GetWide(),
                                                extra.entryName.GetWide())) {
                // The later one replaces the earlier, which a replace refuses
                // while it is read-only.
                if (!platform::PathAccess(earlier.path.GetWide(), platform::kAccessWrite)) {
                    reason = ReadOnlyTargetReason();
                    ok = false;
                }
                earlier.stored = false;
            }
        }
        if (ok && ExtraFileBaseName(extra.path).GetLength() == 0) {
            reason.Assign("the path names no file");
            ok = false;
        }
        if (!ok) {
            NoteFailure(converter, "moving the extra file", extra.path, reason);
            return false;
        }
    }
    if (!Open(converter)) {
        return false;
    }
    for (const Extra& extra : m_extras) {
        if (extra.stored && !m_zip->AddFile(extra.path, extra.entryName)) {
            const CZtString& message = m_zip->LastError();
            const bool fileFailed = message.Compare(zip_store::kOpenFailed) == 0 ||
                                    message.Compare(zip_store::kReadFailed) == 0 ||
                                    message.Compare(zip_store::kStatusFailed) == 0;
            if (fileFailed) {
                NoteFailure(converter, "reading the extra file", extra.path, ArchiveReason(*m_zip));
                return false;
            }
            return NoteArchiveFailure(converter, "writing the extra file into");
        }
    }
    return true;
}

bool ArchiveOutput::Deliver(CZtMatrixReportConverter& converter) {
    if (!Open(converter)) {
        return false;
    }
    if (!m_zip->Finish(true)) {
        return NoteArchiveFailure(converter, "writing the archive");
    }
    // Every page recorded (but those an extra file replaces), the index and
    // every extra file delivered: nothing is delivered that lacks one.
    const uint64_t extras = static_cast<uint64_t>(
        std::count_if(m_extras.begin(), m_extras.end(), [](const Extra& e) { return e.stored; }));
    if (m_zip->StoredCount() != converter.GetPageCount() - m_shadowedPages + 1 + extras) {
        NoteFailure(converter, "writing the archive", m_hiddenPath,
                    CZtString("it would not hold exactly the pages written, the index and the "
                              "extra files"));
        return false;
    }
    if (!MoveArchiveIntoPlace(converter, m_hiddenPath)) {
        return false;
    }
    m_placed = true;
    RemoveExtraFiles();
    return true;
}

// The archive holds them now; they leave the caller's places, as moved files
// would. A read-only one is let go as a move would let it go; one that cannot
// be removed stays, and the delivery stands.
void ArchiveOutput::RemoveExtraFiles() {
    for (const Extra& extra : m_extras) {
        const char16_t* path = extra.path.GetWide();
        if (!platform::UnlinkFile(path) && !platform::IsLink(path) &&
            platform::ChangeMode(path, platform::kPermissionRead | platform::kPermissionWrite)) {
            platform::UnlinkFile(path);
        }
    }
}

}  // namespace tabulon::interop

bool MoveArchiveIntoPlace(CZtMatrixReportConverter& converter, const CZtString& hiddenPath) {
    const CZtString& output = *converter.m_outputPath;
    const bool replacing = platform::PathAccess(output.GetWide(), platform::kAccessExists);
    SecuritySnapshot settings;  // what the replaced archive had, carried over
    settings.Read(platform::FindSecurityService(), GetSecuritySource(output, replacing));
    const std::u16string directory = ContainingDirectory(output).GetWide();
    if (!platform::ReplacePath(hiddenPath.GetWide(), output.GetWide())) {
        const bool readOnly =
            replacing && !platform::PathAccess(output.GetWide(), platform::kAccessWrite);
        NoteFailure(converter, "replacing the archive", output,
                    readOnly ? CZtString("the archive is read-only") : SystemReason());
        return false;
    }
    // Delivered from here on, even if memory runs out in what follows.
    converter.m_outputDelivered = true;
    settings.WriteTo(output);
    // The new name in its directory survives a power cut too. The archive is
    // in place whatever this answers, so a refusal does not undo it.
    platform::FlushDirectory(directory.c_str());
    return true;
}
