// Creating a directory together with its missing parents.
#include <cerrno>

#include "packaging/paths.h"
#include "platform/error_texts.h"
#include "platform/path_ops.h"

bool MakeDirectory(const CZtString& path, bool recursive) {
    if (platform::MakeDir(path.GetWide())) {
        return true;
    }
    // Only a missing part of the path is cured by making the parent; an
    // existing directory, a refused permission or a full disk is final.
    if (!recursive || platform::ErrorNumber() != ENOENT) {
        return false;
    }
    CZtString parent(path);
    const unsigned length = parent.GetLength();
    if (length > 0 && parent.GetText()[length - 1] == '\\') {
        parent.TruncateAt(length - 1);
    }
    if (!parent.CutAtLastBackslash()) {
        return false;
    }
    return MakeDirectory(parent, true) && MakeDirectory(path, false);
}
