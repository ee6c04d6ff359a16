// Copying a finished result into a directory on another file system, for a
// delivery that cannot rename across file systems.
#pragma once

#include "text/zt_string.h"

// Copies every file and subdirectory below `from` into the existing directory
// `to`, keeping their relative paths. Stops at the first failure and answers
// false (also when `from` lists nothing); the caller removes `to`.
bool CopyDirectoryContents(const CZtString& from, const CZtString& to);
