// The library takes and gives UTF-16 strings; the command line and the
// terminal have UTF-8.
#pragma once

#include <string>

namespace tabulon_tool {

// Ill-formed bytes become U+FFFD, so a stray byte cannot cut a name short.
std::u16string ToUtf16(const std::string& utf8);

// The library's texts (GetLastConversionError) for the terminal. An unpaired
// surrogate becomes U+FFFD.
std::string ToUtf8(const std::u16string& utf16);

}  // namespace tabulon_tool
