// Rename without replace where the file system refuses RENAME_NOREPLACE.
#pragma once

#include <string>

namespace platform::posix {

// Moves `from` to `to` without ever replacing what is there (EEXIST). A file
// is hard-linked under the new name (link never replaces) and its old name
// removed. Where links are not possible, and for directories, the target
// name is first claimed exclusively (an empty file or directory of our own)
// and the rename then replaces only that claim; anything that existed makes
// the claim fail. Returns false with errno and the last system error set.
bool RenameWithoutReplace(const std::string& from, const std::string& to);

}  // namespace platform::posix
