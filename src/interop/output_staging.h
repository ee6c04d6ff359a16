// Staging and delivery of a conversion's result. A conversion assembles its
// pages and index in a private staging directory under the system's
// temporary directory and hands the whole over in one step at the end:
// packed into a zip archive, or moved into the destination as a directory.
// Operations of the running converter (report_converter.h), written as free
// functions that take it.
//
// Contract:
//   - Called on the conversion's thread only, in the order PrepareDirectories,
//     (pages, index), MoveExtraFiles, DeliverOutput; nothing is locked.
//   - Failures are the bool results (the driver turns them into result 2).
//   - Memory exhaustion throws std::bad_alloc (nothing else is thrown); the
//     exported boundary then calls GiveBackExtraFiles before removing the
//     staging directory.
//   - Nothing is lost: an extra file moved into the page directory is put
//     back at its original path by every failure that follows the move
//     (MoveExtraFiles failing part-way, DeliverOutput failing), before the
//     staging directory goes.
#pragma once

#include <cstdint>
#include <vector>

#include "text/zt_string.h"

class CZtMatrixReportConverter;

namespace tabulon::interop {

// The extra files moved into the page directory: where each came from and
// where it lies now, so that a failure later in the conversion can put them
// back. A member of the converter; owned by it and freed with it.
class MovedFiles {
  public:
    MovedFiles() = default;
    MovedFiles(const MovedFiles&) = delete;
    MovedFiles& operator=(const MovedFiles&) = delete;

    // Moves every file still in the page directory back to its original path,
    // last moved first, never replacing a file that has appeared there since.
    // Forgets the record. True when every file came back. Needs no string
    // storage, so it also works after memory has run out.
    bool GiveBack();
    // The files now belong to the delivered result: forgets the record. A
    // file that a later extra file of the same base name displaced (it was
    // given back early so a failure could not lose it) is deleted now, as
    // the replace would have done.
    void Forget();
    bool IsEmpty() const { return m_moves.empty(); }

    // Used by MoveExtraFiles.
    struct Move {
        CZtString from;          // the caller's path
        CZtString to;            // the path in the page directory
        bool moved = false;      // the file lies (or, mid-move, may lie) at `to`
        bool displaced = false;  // given back early because a later file took `to`
        // `from` is a symbolic link: `to` holds a copy of what it points at,
        // and the link leaves `from` only once the result is delivered.
        bool copied = false;
    };
    std::vector<Move> m_moves;
};

}  // namespace tabulon::interop

// Directory mode: makes the staging directory (a fresh temporary file name
// in the system's temporary directory, turned into a directory with mode
// 0700, parents made as needed) and inside it the page directory, named
// after the sanitised report name. Sets m_stagingDir (with a final
// backslash) and m_pageDir. False when any step fails, also when the
// sanitised name is empty (the page directory would be the staging directory
// itself).
// Zip mode: nothing is staged and nothing is made yet; m_stagingDir stays
// empty, m_pageDir is the page directory's name inside the archive, and
// m_archive is set up (archive_output.h). False for an empty sanitised name.
// (SetZipThroughStaging makes zip mode stage as directory mode does.)
bool PrepareDirectories(CZtMatrixReportConverter& converter);

// Moves every file of m_extraFiles (null entries passed over) into the page
// directory under its base name, replacing a file of that name there (a page
// included). Only regular files and symbolic links to them travel: anything
// else, a directory, a FIFO or a device, fails. A link is not moved: the
// bytes it points at are copied in its place, and the link leaves the
// caller's place only once the result is delivered. Stops at the first
// failure: then every file already moved is given back and the result is
// false. A path given twice fails on its second move without touching what
// the first one moved.
// Zip mode: the same checks, then each file is stored in the archive from
// where it is; none leaves its place before the archive is in place.
bool MoveExtraFiles(CZtMatrixReportConverter& converter);

// Zip mode: finishes the archive, flushes it to the disk and moves it over
// m_outputPath; then the extra files leave their places. (Staging: packs the
// staging directory into a hidden archive beside m_outputPath, checks that
// it holds exactly the pages written, index.html and the extra files, and
// moves it the same way.)
// Directory mode: moves the staging directory to m_outputPath + N (N the
// sanitised report name), or N1, N2, ... while the name is taken by a
// directory or a file (at most kMaxNumberedNames numbers); any other failure
// ends the search. When the move fails because the destination is on another
// file system, the staging directory is copied into a new hidden directory
// inside m_outputPath, which then takes the first free name, and the staging
// directory is removed; a partial copy never appears under a final name and
// a failed copy leaves nothing behind. The delivered directory gets the
// normal mode (0777 under the umask). On false the extra files are given
// back; on true they belong to the result. In both modes m_outputDelivered is
// set as soon as the result is in place, so memory running out after that
// does not turn the delivery into a failure.
bool DeliverOutput(CZtMatrixReportConverter& converter);

// Gives back the extra files still recorded as moved (see MovedFiles);
// nothing when none are. For the cleanup after a failure that did not pass
// through MoveExtraFiles or DeliverOutput (memory exhaustion).
bool GiveBackExtraFiles(CZtMatrixReportConverter& converter);

// The end of every conversion that got as far as PrepareDirectories. When it
// did not succeed: the extra files go back, and an unfinished archive is
// abandoned (its hidden file removed). Then whatever is left of the staging
// directory is removed.
void CleanUpOutput(CZtMatrixReportConverter& converter, bool succeeded);

// N: the report name made a valid file name, the name of the page directory
// and (directory mode) of the delivered directory.
CZtString MakeDeliveredName(const CZtMatrixReportConverter& converter);

// How many numbered names DeliverOutput tries after the plain one.
inline constexpr int kMaxNumberedNames = 10000;
