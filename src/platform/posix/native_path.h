// Conversion between the system's UTF-16 paths and the bytes POSIX calls take.
#pragma once

#include <cstddef>
#include <string>

namespace platform::posix {

// Converts a NUL-terminated UTF-16 path to UTF-8 and turns every '\' into
// '/', so the system's Windows-form paths reach the OS with its separator.
// Unpaired surrogates U+DC80..U+DCFF stand for the raw bytes 0x80..0xFF (see
// FromNativeName) and become those bytes again; other unpaired surrogates
// are written in UTF-8's three-byte form. Returns false (errno EINVAL) for a
// null path.
bool ToNativePath(const char16_t* path, std::string* native);

// Converts a name the OS returned to UTF-16 unchanged: no separator is
// touched. Bytes that are not well-formed UTF-8 become U+DC00 + byte, so
// the name converts back to exactly the bytes the file system holds.
std::u16string FromNativeName(const char* name, size_t length);
std::u16string FromNativeName(const std::string& name);

}  // namespace platform::posix
