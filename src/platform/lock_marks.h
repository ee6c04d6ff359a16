// Lock marks: how a process says "this is mine and in use" about something
// it keeps in a shared directory (a staging directory, a private temporary
// directory) in a way that no crash can leave standing.
//
// A mark is a small file beside the thing it guards. Its owner holds a
// byte-range lock on it (descriptors.h, Lock) for as long as it uses the
// thing, and removes the thing before the mark. The system drops the locks
// of a process that ends in any way (kill -9, a killed host, power loss), so
// a later run tells a leftover (a mark whose lock is free) from work in
// progress (its lock is held). The mark's text names the kind of owner, so
// that a file of the same name made by another program is never taken for
// one.
//
// Written once over descriptors.h and path_ops.h, for POSIX and Windows
// alike. A mark object belongs to one thread; a mark file may be contended
// by any number of processes.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class LockMark {
  public:
    LockMark() = default;
    ~LockMark() { Release(); }
    LockMark(const LockMark&) = delete;
    LockMark& operator=(const LockMark&) = delete;

    // Creates the mark at `path`, takes its lock and writes `kind` into it,
    // in that order, so that no reader ever finds the kind on a mark whose
    // lock is not yet held. When a mark is already there it is taken over if
    // it is an abandoned one of this kind (see ClaimAbandoned); otherwise the
    // result is false with errno EEXIST. False with errno on any other
    // failure, with nothing left behind.
    // REQUIRES: no mark held by this object; 1 <= kind.size() <= 256.
    bool Create(const char16_t* path, std::string_view kind);

    // Takes over the mark at `path` when it holds exactly `kind`, its lock is
    // free (its owner has ended) and `path` still names the file locked (no
    // owner was deleting it meanwhile). Then this object holds it: the
    // caller removes what it guards and calls Release. False otherwise:
    // errno EBUSY for a mark in use, EINVAL for a file of another kind, or
    // the reason it could not be opened.
    // REQUIRES: no mark held by this object.
    bool ClaimAbandoned(const char16_t* path, std::string_view kind);

    bool IsHeld() const { return m_fd != 0; }

    // Deletes the mark and drops its lock; nothing when none is held. What it
    // guarded must be gone first: once the mark is gone, another run may
    // take the same name.
    void Release();

    // Drops the lock and leaves the mark where it is: for a claimer that
    // could not remove all of what the mark guards, so that a later run
    // finds the mark again and tries once more.
    void Drop();

  private:
    int m_fd = 0;  // 0: none held (the layer never hands out 0)
    std::u16string m_path;
};

}  // namespace platform
