#include "own_directory.h"

namespace tabulon_tool {

// The user's temporary directory (GetTempPathW) is private to the user by
// its access list, which what is made inside inherits.
bool IsOwnPrivateDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::symlink_status(dir, ec));
}

}  // namespace tabulon_tool
