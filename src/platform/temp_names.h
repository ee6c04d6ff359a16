// The temporary directory and unique temporary file names
// (GetTempPathW, GetTempFileNameW with a unique number of 0).
#pragma once

#include <string>

namespace platform {

// Stores the temporary directory in `*directory`: $TMPDIR when it is set and
// not empty, else /tmp, always ending in a separator. Its existence is not
// checked. Returns true.
bool GetTempDirectory(std::u16string* directory);

// Creates a new empty file named `directory`, a separator unless `directory`
// already ends in '\' or '/', the first three units of `prefix`, eight
// upper-case hexadecimal digits and ".TMP", and stores that path in `*path`.
// The file is created exclusively with mode 0600, so no other process can
// have been handed the same name; a name that is taken is replaced by another
// and tried again. Returns false, `*path` empty, with errno and the last
// system error set, when the directory is unusable or no free name is found.
bool MakeTempFile(const char16_t* directory, const char16_t* prefix, std::u16string* path);

}  // namespace platform
