// MoveExtraFiles and the record that lets a failed conversion give the moved
// files back.
#include <cstddef>

#include "files/zt_file.h"
#include "interop/failure_text.h"
#include "interop/output_staging.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"
#include "packaging/paths.h"
#include "platform/path_ops.h"

namespace {

bool SamePath(const CZtString& a, const CZtString& b) {
    return a.GetLength() == b.GetLength() &&
           CZtString::CompareText(a.GetText(), b.GetText(), -1, false, a.GetLength(),
                                  b.GetLength()) == 0;
}

// The part of the name after its last backslash or slash; the whole name when
// it has neither.
CZtString BaseName(const CZtString& name) {
    CZtString base;
    name.MidInto(base, BaseNameStart(name), 0, true);
    return base;
}

CZtString* StringAt(const LList& list, uint32_t position) {
    CZtString* text = nullptr;
    list.GetItem(position, &text);
    return text;
}

// Moves one extra file into the page directory, keeping `moves` such that a
// failure at any point can give back every file moved so far.
// On failure `reason` says why.
bool MoveOne(const CZtString& pageDir, const CZtString& path, CZtMovedFiles& moves,
             CZtString& reason) {
    CZtFile file(path);
    CZtString target(pageDir);
    const CZtString base = BaseName(file.m_name);
    if (base.GetLength() > 0) {
        AppendWithSeparator(target, base);
    }
    // A file this conversion has already taken is no longer the caller's to
    // move again; the replace below must not give up what it moved for it.
    for (const CZtMovedFiles::Move& earlier : moves.m_moves) {
        if (SamePath(earlier.from, path) && (earlier.moved || earlier.displaced)) {
            reason.Assign("the file has already been moved");
            return false;
        }
    }
    if (!platform::PathAccess(path.GetWide(), platform::kAccessExists)) {
        reason = SystemReason();
        return false;
    }
    // Only a regular file travels with the pages. A FIFO, a socket or a
    // device would be moved by a rename on one file system, but could not be
    // copied across to another or packed without waiting on it; a directory
    // is no file to move. All of them are refused alike, before anything moves.
    platform::Status status;
    if (!platform::PathStatus(path.GetWide(), &status) ||
        (status.mode & platform::kModeTypeMask) != platform::kModeRegular) {
        reason.Assign("not a regular file");
        return false;
    }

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
        CZtMovedFiles::Move& earlier = moves.m_moves[i];
        if (!earlier.moved || !SamePath(earlier.to, target) ||
            !platform::PathAccess(target.GetWide(), platform::kAccessWrite)) {
            continue;
        }
        CZtFile displaced(earlier.to);
        earlier.from.GetWide();  // cached for Forget
        if (!displaced.Rename(earlier.from, false)) {
            reason = displaced.m_errorText;
            return false;
        }
        earlier.moved = false;
        earlier.displaced = true;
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

bool CZtMovedFiles::GiveBack() {
    bool all = true;
    for (auto it = m_moves.rbegin(); it != m_moves.rend(); ++it) {
        if (!it->moved) {
            continue;
        }
        // The platform's rename never replaces an existing file and needs no
        // string storage (the UTF-16 forms are cached), so this also works at
        // the boundary after memory ran out.
        if (platform::RenamePath(it->to.GetWide(), it->from.GetWide())) {
            it->moved = false;
        } else {
            all = false;
        }
    }
    m_moves.clear();
    return all;
}

void CZtMovedFiles::Forget() {
    // Runs after the result was delivered, where running out of memory must
    // not turn a delivery into a failure: the paths' UTF-16 forms were cached
    // when the files were given back early, so nothing here allocates.
    for (const Move& move : m_moves) {
        if (move.displaced) {
            platform::UnlinkFile(move.from.GetWide());
        }
    }
    m_moves.clear();
}

bool MoveExtraFiles(CZtMatrixReportConverter& converter) {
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
