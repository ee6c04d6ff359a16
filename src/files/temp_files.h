// Unique temporary files: the name is handed out together with a new, empty
// file, so concurrent processes never receive the same name.
#pragma once

#include "text/zt_string.h"

// Makes a new empty file "Ztf<hex>.TMP" in `directory` (trailing slashes are
// dropped; backslashes stay) or, when it is empty, in the system's temporary
// directory, and puts its path in `name`. On failure `name` is empty and the
// result false; the reason is left in the platform's error state (errno or
// the last system error), which CZtFile::CreateTempFile turns into text.
bool MakeTempFileName(CZtString& name, const CZtString& directory);
