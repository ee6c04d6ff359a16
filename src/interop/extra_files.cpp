// MoveExtraFiles and the record that lets a failed conversion give the moved
// files back; the rules every extra file meets in either mode.
#include <cstddef>

#include "files/zt_file.h"
#include "interop/archive_output.h"
#include "interop/extra_file_rules.h"
#include "interop/failure_text.h"
#include "interop/hidden_names.h"
#include "interop/output_staging.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"
#include "packaging/paths.h"
#include "platform/error_texts.h"
#include "platform/file_time.h"
#include "platform/path_ops.h"

using tabulon::interop::MovedFiles;

CZtString ExtraFileBaseName(const CZtString& path) {
    CZtString base;
    path.MidInto(base, BaseNameStart(path), 0, true);
    return base;
}

bool IsSameExtraPath(const CZtString& a, const CZtString& b) {
    return a.GetLength() == b.GetLength() &&
           CZtString::CompareText(a.GetText(), b.GetText(), -1, false, a.GetLength(),
                                  b.GetLength()) == 0;
}

bool CheckExtraFile(const CZtString& path, CZtString& reason) {
    if (!platform::PathAccess(path.GetWide(), platform::kAccessExists)) {
        reason = SystemReason();
        return false;
    }
    // The status follows a symbolic link: a link to a regular file passes.
    platform::Status status;
    if (!platform::PathStatus(path.GetWide(), &status)) {
        reason = SystemReason();
        return false;
    }
    if ((status.mode & platform::kModeTypeMask) != platform::kModeRegular) {
        reason.Assign("not a regular file");
        return false;
    }
    return true;
}

CZtString ReadOnlyTargetReason() {
    CZtString reason("Failed to remove target before rename: ");
    reason.Append(platform::ErrorNumberText(EACCES).c_str());
    return reason;
}

namespace {

CZtString* StringAt(const LList& list, uint32_t position) {
    CZtString* text = nullptr;
    list.GetItem(position, &text);
    return text;
}

// The bytes a symbolic link points at, as a regular file at `target` in the
// page directory (replacing what is there, as a move would), with the times
// of the file it points at. The link itself stays until the result is
// delivered: moved as it is, a relative link would dangle, and packed it
// would leave no entry.
bool CopyLinkedFile(const CZtString& pageDir, const CZtString& path, const CZtString& target,
                    CZtString& reason) {
    CZtString copy;
    if (!MakeHiddenFile(pageDir, copy)) {
        reason = SystemReason();
        return false;
    }
    CZtFile in(path);
    CZtFile out(copy);
    platform::Status status;
    bool copied = out.CopyFrom(in, nullptr);
    if (!copied) {
        reason = out.m_errorText.GetLength() > 0 ? out.m_errorText : in.m_errorText;
    } else if (!platform::PathStatus(path.GetWide(), &status) ||
               !platform::SetFileTimes(copy.GetWide(), &status.lastAccess, &status.lastWrite)) {
        reason = SystemReason();
        copied = false;
    } else if (!out.Rename(target, true)) {
        reason = out.m_errorText;
        copied = false;
    }
    if (!copied) {
        platform::UnlinkFile(copy.GetWide());
    }
    return copied;
}

// Moves one extra file into the page directory, keeping `moves` such that a
// failure at any point can give back every file moved so far.
// On failure `reason` says why.
bool MoveOne(const CZtString& pageDir, const CZtString& path, MovedFiles& moves,
             CZtString& reason) {
    CZtFile file(path);
    CZtString target(pageDir);
    const CZtString base = ExtraFileBaseName(file.m_name);
    if (base.GetLength() > 0) {
        AppendWithSeparator(target, base);
    }
    // A file this conversion has already taken is no longer the caller's to
    // move again; the replace below must not give up what it moved for it.
    for (const MovedFiles::Move& earlier : moves.m_moves) {
        if (IsSameExtraPath(earlier.from, path) && (earlier.moved || earlier.displaced)) {
            reason.Assign("the file has already been moved");
            return false;
        }
    }
    // Refused alike before anything moves: see CheckExtraFile.
    if (!CheckExtraFile(path, reason)) {
        return false;
    }
    const bool linked = platform::IsLink(path.GetWide());

    // Recorded before the move, so memory running out later cannot hide it.
    moves.m_moves.emplace_back();
    moves.m_moves.back().from.Assign(path);
    moves.m_moves.back().to.Assign(target);
    // GiveBack may run when memory has run out: its UTF-16 paths are made now.
    moves.m_moves.back().from.GetWide();
    moves.m_moves.back().to.GetWide();

    // An earlier extra file of the same base name would be deleted by the
    // replace; it goes back to its owner now instead, and is deleted only once
    // the result is delivered. A read-only one is left to the replace, which
    // refuses it, as it would any read-only target.
    for (std::size_t i = 0; i + 1 < moves.m_moves.size(); ++i) {
        MovedFiles::Move& earlier = moves.m_moves[i];
        if (!earlier.moved || !IsSameExtraPath(earlier.to, target) ||
            !platform::PathAccess(target.GetWide(), platform::kAccessWrite)) {
            continue;
        }
        earlier.from.GetWide();  // cached for Forget
        // A copy of a linked file is only removed: its link never left.
        CZtFile displaced(earlier.to);
        if (earlier.copied ? !displaced.Delete() : !displaced.Rename(earlier.from, false)) {
            reason = displaced.m_errorText;
            return false;
        }
        earlier.moved = false;
        earlier.displaced = true;
    }

    if (linked) {
        if (!CopyLinkedFile(pageDir, path, target, reason)) {
            return false;
        }
        moves.m_moves.back().copied = true;
        moves.m_moves.back().moved = true;
        return true;
    }
    // Marked before the move: should the move throw after the file went, the
    // give-back still finds it. Giving back a file that never moved fails
    // harmlessly, since the way back never replaces what is at `from`.
    moves.m_moves.back().moved = true;
    if (!file.Rename(target, true)) {
        moves.m_moves.back().moved = false;
        reason = file.m_errorText;
        return false;
    }
    return true;
}

}  // namespace

bool MovedFiles::GiveBack() {
    bool all = true;
    for (auto it = m_moves.rbegin(); it != m_moves.rend(); ++it) {
        if (!it->moved) {
            continue;
        }
        // The platform's rename never replaces an existing file and needs no
        // string storage (the UTF-16 forms are cached), so this also works at
        // the boundary after memory ran out. A copy of a linked file goes;
        // its link is where it was.
        if (it->copied ? platform::UnlinkFile(it->to.GetWide())
                       : platform::RenamePath(it->to.GetWide(), it->from.GetWide())) {
            it->moved = false;
        } else {
            all = false;
        }
    }
    m_moves.clear();
    return all;
}

void MovedFiles::Forget() {
    // Runs after the result was delivered, where running out of memory must
    // not turn a delivery into a failure: the paths' UTF-16 forms were cached
    // when the files were given back early, so nothing here allocates.
    // A linked file was copied: its link now leaves the caller's place, as
    // the moved file would have.
    for (const Move& move : m_moves) {
        if (move.displaced || (move.copied && move.moved)) {
            platform::UnlinkFile(move.from.GetWide());
        }
    }
    m_moves.clear();
}

bool MoveExtraFiles(CZtMatrixReportConverter& converter) {
    if (converter.m_archive) {
        return converter.m_archive->StoreExtraFiles(converter);
    }
    const LList* list = converter.m_extraFiles;
    if (list == nullptr || list->m_count == 0) {
        return true;
    }
    // From here the staging holds the caller's files, which no reclaim may
    // delete: unmarked, a conversion killed now leaves them in the temporary
    // directory for their owner to find.
    converter.m_stagingLock.Release();
    bool moved = true;
    for (uint32_t i = 1; i <= list->m_count && moved; ++i) {
        if (const CZtString* path = StringAt(*list, i)) {
            CZtString reason;
            moved = MoveOne(converter.m_pageDir, *path, converter.m_movedFiles, reason);
            if (!moved) {
                NoteFailure(converter, "moving the extra file", *path, reason);
            }
        }
    }
    if (!moved) {
        converter.m_movedFiles.GiveBack();
    }
    return moved;
}

bool GiveBackExtraFiles(CZtMatrixReportConverter& converter) {
    return converter.m_movedFiles.GiveBack();
}
