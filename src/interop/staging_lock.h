// The lock mark of a conversion's staging directory, and the reclaim of the
// staging that killed conversions left in the temporary directory.
//
// Each staging directory "Ztf<hex>.TMP" has beside it the mark
// "Ztf<hex>.TMP.lock" (platform/lock_marks.h), held from the moment its name
// is reserved until the directory is gone, so a process that dies in
// between (kill -9, a killed host, power loss) leaves a mark whose lock is
// free. A later conversion in the same temporary directory removes such
// leftovers, and nothing else: no other program's "Ztf*.TMP", no staging of
// a conversion that is still running.
//
// Contract: called on the converting thread. A StagingLock is a member of
// the converter and released with it, after the driver has removed the
// staging directory.
#pragma once

#include <string>

#include "platform/lock_marks.h"
#include "text/zt_string.h"

namespace tabulon::interop {

// What the mark's name adds to the staging directory's path, and the text
// that proves a mark is this library's.
inline constexpr const char* kStagingMarkSuffix = ".lock";
inline constexpr const char* kStagingMarkKind = "TabulonInterop staging directory\n";

class StagingLock {
  public:
    // Reserves a fresh name in the system's temporary directory (a new empty
    // file "Ztf<hex>.TMP", see MakeTempFileName) and marks it; `path` gets
    // the reserved name. False, `path` empty and nothing left behind, when
    // no name can be reserved or marked; the reason stays in the platform's
    // error state.
    // REQUIRES: nothing reserved by this object yet.
    bool ReserveMarkedName(CZtString& path);

    // Drops the mark. The staging directory must be gone (or moved away)
    // first. Also done by the destructor.
    void Release() { m_mark.Release(); }

    // For a removal of the staging directory that failed for want of a
    // descriptor, which the mark's own may be: drops the lock and keeps the
    // mark file, so that whatever a second try leaves is reclaimed later.
    void DropLock() { m_mark.Drop(); }
    // After DropLock, once the staging directory is gone: the mark goes too.
    void RemoveDroppedMark();

  private:
    platform::LockMark m_mark;
    std::u16string m_markPath;
};

// Removes from the system's temporary directory every staging entry whose
// mark says it belonged to a conversion that has ended without removing it,
// together with that mark. An entry that cannot be removed in full keeps its
// mark, for a later conversion to try again. Never fails the caller: a
// directory that cannot be searched is simply left as it is. Returns how
// many marks were cleared.
int ReclaimAbandonedStaging();

}  // namespace tabulon::interop
