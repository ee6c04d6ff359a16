// PrepareDirectories: the private staging directory and the page directory.
#include "interop/output_staging.h"
#include "files/file_names.h"
#include "files/temp_files.h"
#include "interop/archive_output.h"
#include "interop/failure_text.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"
#include "packaging/paths.h"
#include "platform/error_texts.h"
#include "platform/path_ops.h"
#include "platform/temp_names.h"

using tabulon::interop::ArchiveOutput;

namespace {

// The staging directory lives in the shared temporary directory, so it is
// made private (0700); a missing parent is made with the normal mode first.
bool MakeStagingDirectory(const CZtString& path) {
    if (platform::MakePrivateDir(path.GetWide())) {
        return true;
    }
    CZtString parent;
    GetDirectoryPart(path, parent);
    parent.TrimRight("\\/");
    if (parent.GetLength() == 0 || IsDirectory(parent) || !MakeDirectory(parent, true)) {
        return false;
    }
    return platform::MakePrivateDir(path.GetWide());
}

// The system's temporary directory, for a failure text.
CZtString TemporaryDirectoryName() {
    std::u16string directory;
    platform::GetTempDirectory(&directory);
    CZtString name;
    name.AssignWide(directory.c_str(), static_cast<unsigned>(directory.size()));
    return name;
}

// The reason of the platform call that just failed, as CreateTempFile gives it.
CZtString LastFailureReason() {
    CZtString reason;
    SetTempFileFailureText(reason, platform::ErrorNumber(), platform::LastSystemError());
    return reason;
}

}  // namespace

bool PrepareDirectories(CZtMatrixReportConverter& converter) {
    converter.m_stagingDir.Clear();
    converter.m_archive.reset();
    if (converter.m_zipOutput && !IsZipThroughStaging()) {
        // Nothing is staged: the pages go straight into the archive, under
        // the page directory's name.
        converter.m_pageDir = MakeDeliveredName(converter);
        if (converter.m_pageDir.GetLength() == 0) {
            NoteFailure(converter, "the report name leaves no name for the page directory");
            return false;
        }
        converter.m_archive = std::make_unique<ArchiveOutput>();
        converter.m_archive->Prepare(converter);
        return true;
    }
    if (!converter.m_stagingLock.ReserveMarkedName(converter.m_stagingDir)) {
        NoteFailure(converter, "creating the staging directory in", TemporaryDirectoryName(),
                    LastFailureReason());
        return false;
    }
    // The file only reserved the unique name; the directory takes its place.
    if (!platform::UnlinkFile(converter.m_stagingDir.GetWide()) ||
        !MakeStagingDirectory(converter.m_stagingDir)) {
        NoteFailure(converter, "creating the staging directory", converter.m_stagingDir,
                    LastFailureReason());
        return false;
    }
    converter.m_stagingDir.AppendChar('\\');

    converter.m_pageDir.Assign(converter.m_stagingDir);
    const CZtString name = MakeDeliveredName(converter);
    if (name.GetLength() > 0) {
        AppendWithSeparator(converter.m_pageDir, name);
    }
    // With an empty name this is the staging directory itself, which exists.
    if (!platform::MakeDir(converter.m_pageDir.GetWide())) {
        NoteFailure(converter, "creating the page directory", converter.m_pageDir,
                    LastFailureReason());
        return false;
    }
    return true;
}

void CleanUpOutput(CZtMatrixReportConverter& converter, bool succeeded) {
    if (!succeeded) {
        GiveBackExtraFiles(converter);
        converter.m_archive.reset();
    }
    // After a delivery into a directory nothing is left under the staging
    // path. A removal that fails is tried once more: what a single refused
    // step left (a search that could not be read on) goes then. A host short
    // of descriptors may need the one the staging's lock mark holds for it;
    // the mark file stays until the directory is gone, so that a later
    // conversion reclaims what even the second try leaves.
    if (converter.m_stagingDir.GetLength() > 0 &&
        (platform::PathAccess(converter.m_stagingDir.GetWide(), platform::kAccessExists) ||
         platform::IsLink(converter.m_stagingDir.GetWide())) &&
        !RemoveDirectoryTree(converter.m_stagingDir)) {
        converter.m_stagingLock.DropLock();
        if (RemoveDirectoryTree(converter.m_stagingDir)) {
            converter.m_stagingLock.RemoveDroppedMark();
        }
    }
}

CZtString MakeDeliveredName(const CZtMatrixReportConverter& converter) {
    CZtString name(*converter.m_reportName);
    SanitizeFileName(name);
    return name;
}
