/*
 * Decides from one lstat, which does not follow a link, so a link to a directory is refused.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "own_directory.h"

namespace tabulon_tool {

bool IsOwnPrivateDirectory(const std::filesystem::path& dir) {
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace tabulon_tool
