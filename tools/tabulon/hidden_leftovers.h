// The library writes an archive, or a directory delivered to another file
// system, under a hidden name beside its destination and renames it into
// place when complete. A run stopped at once leaves that entry. The tool
// tells its own from another run's by the files this process holds open
// there (own_files.h), noted while the conversion runs and once more at the
// stop, without knowing how the library names them.
//
// Threads: Sample and RemoveNoted are called by one thread at a time (the
// progress ticker while the conversion runs, then the cleanup after a stop
// once the ticker has ended).
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace tabulon_tool {

class HiddenLeftovers {
  public:
    // `dir`: where the library puts its hidden entry; `result`: the final
    // name in it (an archive), never taken for a leftover. Entries already
    // in `dir` now are never taken for this run's either.
    HiddenLeftovers(const std::filesystem::path& dir, const std::filesystem::path& result);

    // Notes the new entries of the directory in which this process has a
    // file open now; returns the bytes of those files (what has been written
    // to the hidden archive).
    uint64_t Sample();

    // Samples once more, then removes every entry noted.
    void RemoveNoted();

  private:
    std::filesystem::path m_dir;  // canonical, as open files are listed
    std::string m_result;
    std::set<std::string> m_before;
    std::set<std::string> m_noted;
};

}  // namespace tabulon_tool
