#include "interop/hidden_names.h"

#include "files/temp_files.h"
#include "packaging/paths.h"
#include "platform/descriptors.h"
#include "platform/error_kinds.h"
#include "platform/error_texts.h"
#include "platform/path_ops.h"

namespace {

// Enough for any real collision; a directory that refuses this many is broken.
constexpr int kHiddenNameAttempts = 100;

bool MakeHiddenFileAt(const CZtString& path) {
    const int fd = platform::Open(path.GetWide(),
                                  platform::kOpenReadWrite | platform::kOpenCreate |
                                      platform::kOpenExclusive | platform::kOpenBinary,
                                  platform::kShareDenyNone,
                                  platform::kPermissionRead | platform::kPermissionWrite);
    if (fd < 0) {
        return false;
    }
    platform::Close(fd);
    return true;
}

bool MakeHidden(const CZtString& directory, bool asDirectory, CZtString& hidden) {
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

        const bool made =
            asDirectory ? platform::MakeDir(candidate.GetWide()) : MakeHiddenFileAt(candidate);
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

}  // namespace

bool MakeHiddenDirectory(const CZtString& directory, CZtString& hidden) {
    return MakeHidden(directory, true, hidden);
}

bool MakeHiddenFile(const CZtString& directory, CZtString& hidden) {
    return MakeHidden(directory, false, hidden);
}

CZtString ContainingDirectory(const CZtString& path) {
    const char* text = path.GetText();
    CZtString directory;
    if (const unsigned end = BaseNameStart(path); end > 0) {
        path.MidInto(directory, 0, end, false);
        return directory;
    }
    if (path.GetLength() >= 2 && text[1] == ':') {
        directory.AssignBytes(text, 2);
    }
    directory.Append(".");
    return directory;
}
