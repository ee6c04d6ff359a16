// A temporary directory of the tool's own inside the system's one: the
// library stages there, so whatever it leaves behind goes with the directory.
//
// "tabulon-<hex>" carries a lock mark beside it, "tabulon-<hex>.lock"
// (platform/lock_marks.h), held while the run uses it. A run killed so hard
// that it cleans nothing up (kill -9, TerminateProcess, power loss) leaves
// both with the lock free, and a later run in the same temporary directory
// reclaims them. Whoever removes the directory first gives back the extra
// files the library had moved inside and not delivered. Nothing without such
// a mark is ever touched, nor anything but this user's own private
// directory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/lock_marks.h"

namespace tabulon_tool {

class PrivateTempDir {
  public:
    // Makes "tabulon-<hex>" inside `parent`, open to the user only, with its
    // mark held; null with `error` set when that fails.
    static std::unique_ptr<PrivateTempDir> Make(const std::filesystem::path& parent,
                                                std::string& error);
    ~PrivateTempDir() { Remove(); }
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // Notes where the extra files are now (absolute paths of existing
    // files), so that a reclaim after a kill can put back those the library
    // had moved inside. False when the note cannot be written.
    bool NoteExtraFiles(const std::vector<std::filesystem::path>& files);

    // Gives back the extra files still inside, then removes the tree and
    // the mark. Removal is repeated for a moment while something inside is
    // still open (Windows refuses to delete an open file). False when an
    // extra file cannot be given back or the tree not removed: then the
    // directory and its mark stay (the lock given up) for a later run to try
    // again. Afterwards the object holds nothing, either way.
    bool Remove();

    // Takes over the private directory `dir` of a run that has ended, when
    // its mark is free and it is this user's own (or gone, leaving only the
    // mark): the caller then calls Remove. Null otherwise (errno EBUSY while
    // the run still holds the mark).
    static std::unique_ptr<PrivateTempDir> Adopt(const std::filesystem::path& dir);

    // Reclaims what killed runs left in `parent` (see above); returns how
    // many directories went.
    static int ReclaimAbandoned(const std::filesystem::path& parent);

  private:
    explicit PrivateTempDir(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
    platform::LockMark m_mark;
};

}  // namespace tabulon_tool
