// DeliverOutput: the archive, or the staging directory moved into the
// destination under the first free name.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "interop/archive_output.h"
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
#include "text/zt_string_list.h"

using tabulon::interop::MovedFiles;

namespace {

// Removes the hidden archive on every way out (an allocation failure thrown
// while packing included) unless it was moved into place. The UTF-16 form is
// made with the name, so the removal needs no memory.
class HiddenArchive {
  public:
    HiddenArchive(CZtString path, std::u16string wide)
        : m_path(std::move(path)), m_wide(std::move(wide)) {}
    ~HiddenArchive() {
        if (!m_placed) {
            platform::UnlinkFile(m_wide.c_str());
        }
    }
    HiddenArchive(const HiddenArchive&) = delete;
    HiddenArchive& operator=(const HiddenArchive&) = delete;

    const CZtString& Path() const { return m_path; }
    void Placed() { m_placed = true; }

  private:
    CZtString m_path;
    std::u16string m_wide;
    bool m_placed = false;
};

// What a delivered result must hold, by path relative to the staging
// directory: every page written, index.html and every extra file moved in
// (one that bears a page's name in that page's place).
std::unordered_set<std::string> ExpectedFiles(const CZtMatrixReportConverter& converter) {
    const auto relative = [&](const CZtString& path) {
        CZtString name(path);
        name.RemoveAll(converter.m_stagingDir.GetText());
        return name;
    };
    std::vector<CZtString> extras;
    for (const MovedFiles::Move& move : converter.m_movedFiles.m_moves) {
        if (move.moved) {
            extras.push_back(relative(move.to));
        }
    }
    std::unordered_set<std::string> files;
    files.insert("index.html");
    for (uint32_t i = 1; i <= converter.GetPageCount(); ++i) {
        const CZtString page = relative(*converter.GetPage(i).pagePath);
        const bool replaced = std::any_of(extras.begin(), extras.end(), [&](const CZtString& e) {
            return platform::IsSameFileName(e.GetWide(), page.GetWide());
        });
        if (!replaced) {
            files.insert(page.GetText());
        }
    }
    for (const CZtString& extra : extras) {
        files.insert(extra.GetText());
    }
    return files;
}

// Whether `stored` (paths relative to the staging directory) is exactly
// what the result must hold: a listing that missed a file, or met one that
// does not belong, must never be delivered.
bool HoldsExactly(const CZtMatrixReportConverter& converter, const CZtStringList& stored) {
    const std::unordered_set<std::string> expected = ExpectedFiles(converter);
    if (stored.m_count != expected.size()) {
        return false;
    }
    for (uint32_t i = 1; i <= stored.m_count; ++i) {
        const CZtString* name = nullptr;
        stored.GetItem(i, &name);
        if (name == nullptr || expected.count(name->GetText()) == 0) {
            return false;
        }
    }
    return true;
}

constexpr const char* kNotExactly =
    "it would not hold exactly the pages written, the index and the extra files";

// With zip mode staging (SetZipThroughStaging): the staging directory is
// packed under a hidden name beside the destination and moved over it only
// once complete and on the disk.
bool DeliverStagedArchive(CZtMatrixReportConverter& converter) {
    const CZtString& output = *converter.m_outputPath;
    CZtString hiddenPath;
    std::u16string hiddenWide;
    const CZtString directory = ContainingDirectory(output);
    if (!MakeHiddenFile(directory, hiddenPath, &hiddenWide)) {
        NoteFailure(converter, "creating the archive in", directory, SystemReason());
        return false;
    }
    HiddenArchive hidden(std::move(hiddenPath), std::move(hiddenWide));
    CVnZip zip;
    zip.SetFlushToDisk(true);
    CZtStringList stored;
    if (!zip.ZipDirectory(converter.m_stagingDir, hidden.Path(), &stored)) {
        NoteFailure(converter, "writing the archive", hidden.Path(),
                    ZipFailureReason(zip.GetLastError(), zip.GetLastErrorNumber()));
        return false;
    }
    if (!HoldsExactly(converter, stored)) {
        NoteFailure(converter, "writing the archive", hidden.Path(), CZtString(kNotExactly));
        return false;
    }
    if (!MoveArchiveIntoPlace(converter, hidden.Path())) {
        return false;
    }
    hidden.Placed();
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
bool CopyIntoDestination(CZtMatrixReportConverter& converter, const CZtString& staging,
                         const CZtString& destination, const CZtString& base,
                         CZtString& delivered) {
    CZtString hidden;
    if (!MakeHiddenDirectory(destination, hidden)) {
        NoteFailure(converter, "copying the pages into", destination, SystemReason());
        return false;
    }
    CZtStringList copied;
    bool done = CopyDirectoryContents(staging, hidden, &copied);
    if (!done) {
        NoteFailure(converter, "copying the pages into", destination, SystemReason());
    } else if (!HoldsExactly(converter, copied)) {
        NoteFailure(converter, "copying the pages into", destination, CZtString(kNotExactly));
        done = false;
    } else if (!MoveToFreeName(hidden, base, delivered)) {
        NoteFailure(converter, "copying the pages into", destination, SystemReason());
        done = false;
    }
    if (!done) {
        // Once more if a single refused step stopped it: nothing may stay.
        if (!RemoveDirectoryTree(hidden)) {
            RemoveDirectoryTree(hidden);
        }
        return false;
    }
    // Delivered from here on, even if memory runs out in what follows.
    converter.m_outputDelivered = true;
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
        if (!CopyIntoDestination(converter, staging, destination, target, delivered)) {
            return false;
        }
    }
    // Delivered from here on, even if memory runs out in what follows.
    converter.m_outputDelivered = true;
    // Private while it sat in the shared temporary directory; the caller's
    // now. The move has happened, so a refusal here does not undo it.
    platform::SetNormalDirectoryMode(delivered.GetWide());
    return true;
}

}  // namespace

bool DeliverOutput(CZtMatrixReportConverter& converter) {
    if (converter.m_archive) {
        return converter.m_archive->Deliver(converter);
    }
    const bool delivered =
        converter.m_zipOutput ? DeliverStagedArchive(converter) : DeliverDirectory(converter);
    if (delivered) {
        converter.m_movedFiles.Forget();
    } else {
        converter.m_movedFiles.GiveBack();
    }
    return delivered;
}
