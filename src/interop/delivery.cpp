// DeliverOutput: the archive, or the staging directory moved into the
// destination under the first free name.
#include <utility>

#include "files/file_replace.h"
#include "interop/directory_copy.h"
#include "interop/failure_text.h"
#include "interop/hidden_names.h"
#include "interop/output_staging.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"
#include "packaging/paths.h"
#include "packaging/vn_zip.h"
#include "platform/directory_mode.h"
#include "platform/error_kinds.h"
#include "platform/error_texts.h"
#include "platform/path_ops.h"
#include "platform/security.h"

namespace {

// The directory an archive path lies in: up to its last separator, "." for
// a bare name (a drive prefix stays: "C:x.zip" lies in "C:.").
CZtString ArchiveDirectory(const CZtString& zipPath) {
    const char* text = zipPath.GetText();
    CZtString directory;
    if (const unsigned end = BaseNameStart(zipPath); end > 0) {
        zipPath.MidInto(directory, 0, end, false);
        return directory;
    }
    if (zipPath.GetLength() >= 2 && text[1] == ':') {
        directory.AssignBytes(text, 2);
    }
    directory.Append(".");
    return directory;
}

// Removes the hidden archive on every way out (an allocation failure thrown
// while packing included) unless it was moved into place. The UTF-16 form is
// made up front, so the removal needs no memory.
class HiddenArchive {
  public:
    explicit HiddenArchive(CZtString path) : m_path(std::move(path)), m_wide(m_path.GetWide()) {}
    ~HiddenArchive() {
        if (!m_placed) {
            platform::UnlinkFile(m_wide);
        }
    }
    HiddenArchive(const HiddenArchive&) = delete;
    HiddenArchive& operator=(const HiddenArchive&) = delete;

    const CZtString& Path() const { return m_path; }
    void Placed() { m_placed = true; }

  private:
    CZtString m_path;
    const char16_t* m_wide;
    bool m_placed = false;
};

// The archive is written under a hidden name beside its destination and moved
// over it only once complete: a failure, a full disk or a kill while packing
// never costs a file already at the output path.
bool DeliverArchive(CZtMatrixReportConverter& converter) {
    const CZtString& output = *converter.m_outputPath;
    CZtString hiddenPath;
    const CZtString directory = ArchiveDirectory(output);
    if (!MakeHiddenFile(directory, hiddenPath)) {
        NoteFailure(converter, "creating the archive in", directory, SystemReason());
        return false;
    }
    HiddenArchive hidden(std::move(hiddenPath));
    CVnZip zip;
    if (!zip.ZipDirectory(converter.m_stagingDir, hidden.Path())) {
        // The writer puts the system's reason on a line of its own.
        CZtString reason;
        const CZtString& zipError = zip.GetLastError();
        for (unsigned i = 0; i < zipError.GetLength(); ++i) {
            const char c = zipError.GetText()[i];
            reason.AppendBytes(c == '\n' ? ": " : &zipError.GetText()[i], c == '\n' ? 2 : 1);
        }
        NoteFailure(converter, "writing the archive", hidden.Path(), reason);
        return false;
    }
    const bool replacing = platform::PathAccess(output.GetWide(), platform::kAccessExists);
    SecuritySnapshot settings;  // what the replaced archive had, carried over
    settings.Read(platform::FindSecurityService(), GetSecuritySource(output, replacing));
    if (!platform::ReplacePath(hidden.Path().GetWide(), output.GetWide())) {
        const bool readOnly =
            replacing && !platform::PathAccess(output.GetWide(), platform::kAccessWrite);
        NoteFailure(converter, "replacing the archive", output,
                    readOnly ? CZtString("the archive is read-only") : SystemReason());
        return false;
    }
    hidden.Placed();
    settings.WriteTo(output);
    return true;
}

// Renames `from` to `base`, else to base1, base2, ... while the name is taken
// by a directory or a file. Any other failure would repeat for every number
// (another file system, a missing destination), so it ends the search with
// its error number left in place. On success `delivered` is the name taken.
bool MoveToFreeName(const CZtString& from, const CZtString& base, CZtString& delivered) {
    CZtString name(base);
    for (int k = 0; k <= kMaxNumberedNames; ++k) {
        if (k > 0) {
            name.Assign(base);
            name.Append(CZtString(k).GetText());
        }
        if (platform::RenamePath(from.GetWide(), name.GetWide())) {
            delivered.Take(name);
            return true;
        }
        if (!platform::IsNameTakenError(platform::ErrorNumber())) {
            return false;
        }
    }
    return false;
}

// Across file systems a directory cannot be renamed: the staging directory is
// copied into a hidden directory beside the final names, which is renamed
// into place only when complete.
bool CopyIntoDestination(const CZtString& staging, const CZtString& destination,
                         const CZtString& base, CZtString& delivered) {
    CZtString hidden;
    if (!MakeHiddenDirectory(destination, hidden)) {
        return false;
    }
    if (!CopyDirectoryContents(staging, hidden) || !MoveToFreeName(hidden, base, delivered)) {
        RemoveDirectoryTree(hidden);
        return false;
    }
    RemoveDirectoryTree(staging);
    return true;
}

bool DeliverDirectory(CZtMatrixReportConverter& converter) {
    CZtString target(*converter.m_outputPath);
    const CZtString name = MakeDeliveredName(converter);
    if (name.GetLength() > 0) {
        AppendWithSeparator(target, name);
    }
    CZtString staging(converter.m_stagingDir);
    staging.TrimRight("\\");

    CZtString delivered;
    if (!MoveToFreeName(staging, target, delivered)) {
        if (!platform::IsOtherDeviceError(platform::ErrorNumber())) {
            NoteFailure(converter, "moving the pages to", target, SystemReason());
            return false;
        }
        const CZtString destination(
            converter.m_outputPath->GetLength() > 0 ? converter.m_outputPath->GetText() : ".");
        if (!CopyIntoDestination(staging, destination, target, delivered)) {
            NoteFailure(converter, "copying the pages into", destination, SystemReason());
            return false;
        }
    }
    // Private while it sat in the shared temporary directory; the caller's
    // now. The move has happened, so a refusal here does not undo it.
    platform::SetNormalDirectoryMode(delivered.GetWide());
    return true;
}

}  // namespace

bool DeliverOutput(CZtMatrixReportConverter& converter) {
    const bool delivered =
        converter.m_zipOutput ? DeliverArchive(converter) : DeliverDirectory(converter);
    if (delivered) {
        converter.m_movedFiles.Forget();
    } else {
        converter.m_movedFiles.GiveBack();
    }
    return delivered;
}
