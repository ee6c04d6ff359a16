// The library writes an archive, or a directory delivered to another file
// system, under a hidden name beside its destination and renames it into
// place when complete. A run stopped at once leaves that entry. The tool
// tells its own from another run's by the files this process holds open
// there (own_files.h), noted while the conversion runs and once more at the
// stop, without knowing how the library names them.
//
// Threads: one thread at a time calls into an object (the caller serialises
// the notes taken while the conversion runs; whoever cleans up after a stop
// comes after them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "own_files.h"

namespace tabulon_tool {

class HiddenLeftovers {
  public:
    // `dir`: where the library puts its hidden entry; `result`: the final
    // name in it (an archive), never taken for a leftover. Entries already
    // in `dir` now are never taken for this run's either.
    HiddenLeftovers(const std::filesystem::path& dir, const std::filesystem::path& result);

    // Notes the new entries of the directory in which `files` (files held
    // open by this run's process) lie; returns the bytes of those files
    // (what has been written to the hidden archive).
    uint64_t Note(const std::vector<OpenFile>& files);
    uint64_t Sample() { return Note(OpenFilesOfThisProcess()); }

    // Samples once more, then removes every entry noted.
    void RemoveNoted();

    // What the object knows, as a note for another process (Windows: the
    // one that cleans up after a stop), and the object made again from it.
    void SaveTo(std::string& note) const;
    static std::optional<HiddenLeftovers> Restored(std::string_view& note);

  private:
    HiddenLeftovers() = default;
    std::filesystem::path m_dir;  // as open files are listed (ListedPath)
    std::filesystem::path m_result;
    std::set<std::filesystem::path> m_before;
    std::set<std::filesystem::path> m_noted;
};

}  // namespace tabulon_tool
