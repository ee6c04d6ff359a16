// DeliverOutput: the archive, or the staging directory moved into the
// destination under the first free name.
#include "interop/directory_copy.h"
#include "interop/output_staging.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"
#include "packaging/paths.h"
#include "packaging/vn_zip.h"
#include "platform/directory_mode.h"
#include "platform/error_kinds.h"
#include "platform/error_texts.h"
#include "platform/path_ops.h"

namespace {

bool DeliverArchive(const CZtMatrixReportConverter& converter) {
    CVnZip zip;
    return zip.ZipDirectory(converter.m_stagingDir, CZtString(*converter.m_outputPath));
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

bool DeliverDirectory(const CZtMatrixReportConverter& converter) {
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
            return false;
        }
        const CZtString destination(
            converter.m_outputPath->GetLength() > 0 ? converter.m_outputPath->GetText() : ".");
        if (!CopyIntoDestination(staging, destination, target, delivered)) {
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
