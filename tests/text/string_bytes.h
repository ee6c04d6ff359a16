// Small helpers for the text tests: a string's stored bytes as std::string,
// and raw byte literals without escaping noise.
#pragma once

#include <string>

#include "text/zt_string.h"

namespace text_test {

// Exactly the m_length bytes the string holds (embedded NULs included).
inline std::string Bytes(const CZtString& s) {
    return std::string(s.GetText(), s.GetLength());
}

}  // namespace text_test
