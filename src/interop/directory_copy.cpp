// The copy behind a delivery across file systems.
#include "interop/directory_copy.h"

#include "files/temp_files.h"
#include "files/zt_file.h"
#include "packaging/paths.h"
#include "platform/error_kinds.h"
#include "platform/error_texts.h"
#include "platform/path_ops.h"
#include "text/zt_string_list.h"

namespace {

// Enough for any real collision; a directory that refuses this many is broken.
constexpr int kHiddenNameAttempts = 100;

unsigned BaseNameStart(const CZtString& path) {
    unsigned start = 0;
    for (unsigned i = 0; i < path.GetLength(); ++i) {
        const char c = path.GetText()[i];
        if (c == '\\' || c == '/') {
            start = i + 1;
        }
    }
    return start;
}

}  // namespace

bool MakeHiddenDirectory(const CZtString& directory, CZtString& hidden) {
    for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
        CZtString reserved;
        if (!MakeTempFileName(reserved, directory)) {
            return false;
        }
        const unsigned start = BaseNameStart(reserved);
        CZtString name;
        reserved.MidInto(name, start, 0, true);
        CZtString candidate;
        reserved.MidInto(candidate, 0, start, false);
        candidate.AppendChar('.');
        candidate.AppendBytes(name.GetText());

        const bool made = platform::MakeDir(candidate.GetWide());
        const int error = platform::ErrorNumber();
        platform::UnlinkFile(reserved.GetWide());
        if (made) {
            hidden.Take(candidate);
            return true;
        }
        if (!platform::IsNameTakenError(error)) {
            platform::SetErrorNumber(error);
            return false;
        }
    }
    return false;
}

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
