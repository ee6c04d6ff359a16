// A temporary directory of the tool's own inside the system's one: the
// library stages there, so whatever it leaves behind goes with the directory.
//
// "tabulon-<hex>" carries a lock mark beside it, "tabulon-<hex>.lock"
// (platform/lock_marks.h), held while the run uses it. A run killed so hard
// that it cleans nothing up (kill -9, power loss) leaves both with the lock
// free, and a later run in the same temporary directory reclaims them: it
// first gives back the extra files the library had moved inside, then
// removes the directory. Nothing without such a mark is ever touched, nor
// anything but this user's own private directory.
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

    // Removes the tree, then the mark. The library may still be writing into
    // it on another thread, so removal is repeated until the directory
    // itself is gone; once it is, nothing can be made inside it any more.
    void Remove();

    // Reclaims what killed runs left in `parent` (see above); returns how
    // many directories went. A directory whose extra files cannot all be
    // given back stays, with its mark, for a later run to try again.
    static int ReclaimAbandoned(const std::filesystem::path& parent);

  private:
    explicit PrivateTempDir(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
    platform::LockMark m_mark;
};

}  // namespace tabulon_tool
