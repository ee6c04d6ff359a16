// Copying a finished result into a directory on another file system, for a
// delivery that cannot rename across file systems.
#pragma once

#include "text/zt_string.h"

class CZtStringList;

// Copies every file and subdirectory below `from` into the existing directory
// `to`, keeping their relative paths, and appends the relative path of each
// file copied to `copied`. Stops at the first failure and answers false: a
// listing, status query, directory creation, read, write or close that
// fails, or anything listed that is neither a directory nor a regular file.
// The caller removes `to`.
bool CopyDirectoryContents(const CZtString& from, const CZtString& to, CZtStringList* copied);
