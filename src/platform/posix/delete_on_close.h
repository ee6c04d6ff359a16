// The descriptors opened with kOpenTemporary and the files to delete when
// they close (Windows deletes such a file when its last handle closes).
#pragma once

#include <string>

namespace platform::posix {

// Marks `fd` so that DeleteIfMarked removes `nativePath`. False when out of
// memory.
bool RememberDeleteOnClose(int fd, const std::string& nativePath);

// If `fd` is marked: unmarks it and deletes its file, but only while the
// path still names the file the descriptor has open (a file renamed away
// since, or replaced by another, is left alone). Call before closing `fd`.
// errno is preserved.
void DeleteIfMarked(int fd);

}  // namespace platform::posix
