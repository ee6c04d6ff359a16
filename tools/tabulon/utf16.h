// The library takes UTF-16 strings; the command line gives UTF-8.
#pragma once

#include <string>

namespace tabulon_tool {

// Ill-formed bytes become U+FFFD, so a stray byte cannot cut a name short.
std::u16string ToUtf16(const std::string& utf8);

}  // namespace tabulon_tool
