#include "files/file_names.h"

#include <cstring>

void SanitizeFileName(CZtString& text) {
    text.Trim();
    static const char kReserved[] = ":;*?+|<>/\\\"";
    // Replace (a byte-level edit) keeps the length and drops the cached wide
    // form whenever it changes something.
    for (unsigned i = text.GetLength(); i-- > 0;) {
        const char c = text.GetText()[i];
        if (c != '\0' && std::strchr(kReserved, c) != nullptr) {
            text.Replace(i, 1, "_", 1);
        }
    }
}
