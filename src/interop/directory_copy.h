// Copying a finished result into a directory on another file system, for a
// delivery that cannot rename across file systems.
#pragma once

#include "text/zt_string.h"

// Makes a new, empty hidden directory (".Ztf<hex>.TMP") inside `directory`
// with the normal mode and puts its path in `hidden`. A temporary file of the
// same name without the dot is held while the directory is made, so two
// conversions never pick the same one. False when none can be made.
bool MakeHiddenDirectory(const CZtString& directory, CZtString& hidden);

// Copies every file and subdirectory below `from` into the existing directory
// `to`, keeping their relative paths. Stops at the first failure and answers
// false (also when `from` lists nothing); the caller removes `to`.
bool CopyDirectoryContents(const CZtString& from, const CZtString& to);
