// Output directories the tool makes, so that a failed run can take them
// away again.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tabulon_tool {

class MadeDirectories {
  public:
    // Makes `dir` and whatever of its parents is missing, remembering each.
    bool Make(const std::filesystem::path& dir, std::error_code& ec);
    // Removes the remembered directories, innermost first, as long as they
    // are empty: anything that arrived in them since stays.
    void RemoveEmpty();

    // The directories as a note for another process (Windows: the one that
    // cleans up after a stop), and taken back from one; false for a note
    // that does not hold them.
    void SaveTo(std::string& note) const;
    bool RestoreFrom(std::string_view& note);

  private:
    std::vector<std::filesystem::path> m_made;  // outermost first
};

}  // namespace tabulon_tool
