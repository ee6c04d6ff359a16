// The library writes an archive, or a directory delivered to another file
// system, under a hidden name (".Ztf<hex>.TMP") beside its destination and
// renames it into place when complete. A process stopped at once leaves that
// hidden entry; the tool notes which ones were there before the run so that
// it can remove only its own.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace tabulon_tool {

class HiddenLeftovers {
  public:
    explicit HiddenLeftovers(std::filesystem::path dir);
    // Removes the hidden entries that appeared in the directory since.
    void RemoveNew() const;

  private:
    std::set<std::string> Current() const;
    std::filesystem::path m_dir;
    std::set<std::string> m_before;
};

}  // namespace tabulon_tool
