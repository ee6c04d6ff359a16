// Taking a path apart and putting it together.
#include "packaging/paths.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

const char* GetDirectoryPart(const CZtString& path, CZtString& out) {
    const char* text = path.GetText();
    unsigned end = path.GetLength();
    for (unsigned i = end; i > 0; --i) {
        if (IsSeparator(text[i - 1])) {
            end = i;
            break;
        }
    }
    // Built apart from `out`, which may be `path` itself.
    CZtString part;
    part.AssignBytes(text, end);
    if (end > 0 && !IsSeparator(part.GetText()[end - 1])) {
        part.AppendChar('\\');
    }
    out.Assign(part);
    return out.GetText();
}
