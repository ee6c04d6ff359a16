// The copy behind a delivery across file systems.
#include "interop/directory_copy.h"

#include "files/zt_file.h"
#include "packaging/paths.h"
#include "platform/path_ops.h"
#include "text/zt_string_list.h"

bool CopyDirectoryContents(const CZtString& from, const CZtString& to) {
    CZtString prefix(from);
    if (prefix.GetLength() == 0 || prefix.GetText()[prefix.GetLength() - 1] != '\\') {
        prefix.AppendChar('\\');
    }
    CZtStringList entries;
    // A staging directory always holds the index; listing nothing means it
    // could not be searched, and an empty copy must not be delivered.
    if (!ListFilesRecursive(prefix, entries, false) || entries.m_count == 0) {
        return false;
    }
    CZtString relative;
    CZtString target;
    for (uint32_t i = 1; i <= entries.m_count; ++i) {
        const CZtString* source = nullptr;
        entries.GetItem(i, &source);
        if (source == nullptr || source->GetLength() <= prefix.GetLength()) {
            return false;
        }
        source->MidInto(relative, prefix.GetLength(), 0, true);
        JoinPath(to, relative, target);
        // Listed in pre-order: a directory comes before what it holds.
        if (IsDirectory(*source)) {
            if (!platform::MakeDir(target.GetWide())) {
                return false;
            }
            continue;
        }
        CZtFile in(*source);
        CZtFile out(target);
        if (!out.CopyFrom(in, nullptr)) {
            return false;
        }
    }
    return true;
}
