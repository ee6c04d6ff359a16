// Matching of a search pattern's '*' and '?' against one name.
#pragma once

namespace platform::posix {

// True when `name` matches `pattern`: '*' stands for any run of bytes
// (also none), '?' for one byte, every other byte for itself (case matters).
bool WildcardMatch(const char* pattern, const char* name);

}  // namespace platform::posix
