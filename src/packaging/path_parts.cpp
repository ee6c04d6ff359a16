// Taking a path apart and putting it together.
#include "packaging/paths.h"
#include "text/zt_grow_string.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

unsigned BaseNameStart(const CZtString& path) {
    const char* text = path.GetText();
    unsigned start = 0;
    for (unsigned i = 0; i < path.GetLength(); ++i) {
        if (IsSeparator(text[i])) {
            start = i + 1;
        }
    }
    return start;
}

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

const char* JoinPath(const CZtString& directory, const CZtString& name, CZtString& out) {
    // Built apart from `out`, which may be either argument; paths are built by
    // appending, so the joined path grows in large steps.
    CZtGrowString joined(512);
    const char* dir = directory.GetText();
    const unsigned length = directory.GetLength();
    joined.AssignBytes(dir, length);
    if (length > 0 && dir[length - 1] != '\\' && name.GetText()[0] != '\\') {
        joined.AppendChar('\\');
    }
    joined.AppendBytes(name.GetText());
    out.Take(joined);
    return out.GetText();
}
