// The copy behind a delivery across file systems.
#include "interop/directory_copy.h"

#include "files/zt_file.h"
#include "packaging/paths.h"
#include "platform/file_status.h"
#include "platform/path_ops.h"
#include "text/zt_string_list.h"

bool CopyDirectoryContents(const CZtString& from, const CZtString& to, CZtStringList* copied) {
    CZtString prefix(from);
    // The length of the prefix is where each entry is cut, so the separator must count: for `a\b`
    // the prefix is `a\b\`, 4 characters, and the entry `a\b\c.html` leaves `c.html`.
    if (prefix.GetLength() == 0 || prefix.GetText()[prefix.GetLength() - 1] != '\\') {
        prefix.AppendChar('\\');
    }
    CZtStringList entries;
    if (!ListFilesRecursive(prefix, entries, false)) {
        return false;
    }
    CZtString relative;
    CZtString target;
    for (uint32_t i = 1; i <= entries.m_count; ++i) {
        const CZtString* source = nullptr;
        entries.GetItem(i, &source);
        // An entry no longer than the prefix has no relative part, and its target would be `to`
        // itself.
        if (source == nullptr || source->GetLength() <= prefix.GetLength()) {
            return false;
        }
        source->MidInto(relative, prefix.GetLength(), 0, true);
        JoinPath(to, relative, target);
        platform::Status status;
        if (!GetPathStatus(*source, 'e', &status)) {
            return false;
        }
        const uint32_t type = status.mode & platform::kModeTypeMask;
        // Listed in pre-order: a directory comes before what it holds.
        if (type == platform::kModeDirectory) {
            if (!platform::MakeDir(target.GetWide())) {
                return false;
            }
            // Directories stay out of `copied`: HoldsExactly compares its count with the expected
            // files, so one directory in it would fail the delivery.
            continue;
        }
        if (type != platform::kModeRegular) {
            return false;
        }
        CZtFile in(*source);
        CZtFile out(target);
        // A name is recorded only once its bytes are copied; with a null `copied` nothing is
        // recorded.
        if (!out.CopyFrom(in, nullptr) || (copied != nullptr && !copied->Add(relative))) {
            return false;
        }
    }
    return true;
}
