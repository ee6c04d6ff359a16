// What a path names: its status record and an access check.
#include "packaging/paths.h"
#include "platform/path_ops.h"

namespace {

bool QueryStatus(const CZtString& path, platform::Status* status) {
    return platform::PathStatus(path.GetWide(), status);
}

// The path with its last byte removed (a trailing backslash).
CZtString WithoutLastByte(const CZtString& path) {
    CZtString shorter;
    shorter.AssignBytes(path.GetText(), path.GetLength() - 1);
    return shorter;
}

// The status query of a path in the form the file system answers for: a
// directory given with a trailing backslash is asked for without it, while a
// drive root ("C:\") keeps its backslash. A UNC share root answers only in
// one of its two forms, so a failing UNC query is retried in the other.
bool QueryAdjustedStatus(const CZtString& path, platform::Status* status) {
    const char* text = path.GetText();
    const unsigned length = path.GetLength();
    const bool endsInBackslash = length > 0 && text[length - 1] == '\\';
    if (length >= 2 && text[0] == '\\' && text[1] == '\\') {
        if (QueryStatus(path, status)) {
            return true;
        }
        CZtString other;
        if (endsInBackslash) {
            other = WithoutLastByte(path);
        } else {
            other.Assign(path);
            other.AppendChar('\\');
        }
        *status = platform::Status{};
        return QueryStatus(other, status);
    }
    if (length >= 2 && endsInBackslash && text[length - 2] != ':') {
        return QueryStatus(WithoutLastByte(path), status);
    }
    return QueryStatus(path, status);
}

int AccessModeFor(char mode) {
    switch (mode) {
        case 'r':
            return platform::kAccessRead;
        case 'w':
            return platform::kAccessWrite;
        default:
            return platform::kAccessExists;
    }
}

}  // namespace

bool GetPathStatus(const CZtString& path, char mode, platform::Status* status) {
    if (status != nullptr) {
        *status = platform::Status{};
        if (!QueryAdjustedStatus(path, status)) {
            return false;
        }
    }
    return platform::PathAccess(path.GetWide(), AccessModeFor(mode));
}

bool IsDirectory(const CZtString& path) {
    platform::Status status;
    return GetPathStatus(path, 'r', &status) && (status.mode & platform::kModeDirectory) != 0;
}
