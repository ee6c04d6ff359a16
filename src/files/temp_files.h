// Unique temporary files: the name is handed out together with a new, empty
// file, so concurrent processes never receive the same name.
#pragma once

#include <cstdint>

#include "text/zt_string.h"

// Makes a new empty file "Ztf<hex>.TMP" in `directory` (trailing slashes are
// dropped; backslashes stay) or, when it is empty, in the system's temporary
// directory (never the working directory: without a temporary directory
// nothing is made), and puts its path in `name`. On failure `name` is empty
// and the result false; the reason is left in the platform's error state
// (errno or the last system error), which CZtFile::CreateTempFile turns into
// text.
bool MakeTempFileName(CZtString& name, const CZtString& directory);

// The reason CZtFile::CreateTempFile gives for a failed MakeTempFileName, by
// the first rule that applies: a non-zero runtime error number gives its
// text; else a non-zero last system error gives the system's message for it,
// or "CreateTempFile() error code: " and the code when there is none; else
// `text` stays as it was.
void SetTempFileFailureText(CZtString& text, int errorNumber, uint32_t systemError);
