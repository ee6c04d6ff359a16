#include "interop/staging_lock.h"

#include <cerrno>
#include <string>

#include "files/temp_files.h"
#include "packaging/paths.h"
#include "platform/directory_search.h"
#include "platform/path_ops.h"
#include "platform/temp_names.h"

namespace tabulon::interop {
namespace {

// Names given out in a row before the reservation gives up; a name only
// fails to be marked while an ending conversion still holds its mark.
constexpr int kReserveAttempts = 8;

std::u16string MarkPathOf(const CZtString& staging) {
    CZtString mark(staging);
    mark.Append(kStagingMarkSuffix);
    return mark.GetWide();
}

// Removes what a claimed mark guards: the staging directory, or the empty
// file that reserved its name when the conversion ended before the
// directory was made. True when nothing is left.
bool RemoveGuarded(const CZtString& guarded) {
    if (IsDirectory(guarded)) {
        return RemoveDirectoryTree(guarded);  // a link is removed, never followed
    }
    platform::Status status;
    if (platform::PathStatus(guarded.GetWide(), &status) || platform::IsLink(guarded.GetWide())) {
        return platform::UnlinkFile(guarded.GetWide());
    }
    return true;  // already gone
}

}  // namespace

bool StagingLock::ReserveMarkedName(CZtString& path) {
    for (int attempt = 0; attempt < kReserveAttempts; ++attempt) {
        if (!MakeTempFileName(path, CZtString())) {
            return false;
        }
        std::u16string markPath = MarkPathOf(path);
        if (m_mark.Create(markPath.c_str(), kStagingMarkKind)) {
            m_markPath = std::move(markPath);
            return true;
        }
        // Only a mark that an ending conversion still holds is worth another
        // name; any other failure is the temporary directory's.
        const int error = errno;
        platform::UnlinkFile(path.GetWide());
        path.Clear();
        errno = error;
        if (error != EEXIST) {
            return false;
        }
    }
    return false;
}

void StagingLock::RemoveDroppedMark() {
    if (!m_mark.IsHeld() && !m_markPath.empty()) {
        platform::UnlinkFile(m_markPath.c_str());
        m_markPath.clear();
    }
}

int ReclaimAbandonedStaging() {
    std::u16string directory;
    platform::GetTempDirectory(&directory);
    std::u16string pattern = directory + u"Ztf*.TMP" + u".lock";
    platform::DirectoryEntry entry;
    platform::DirectorySearch* search = platform::OpenDirectorySearch(pattern.c_str(), &entry);
    if (search == nullptr) {
        return 0;
    }
    int cleared = 0;
    do {
        if (entry.isDirectory) {
            continue;
        }
        const std::u16string markPath = directory + entry.name;
        platform::LockMark mark;
        if (!mark.ClaimAbandoned(markPath.c_str(), kStagingMarkKind)) {
            continue;  // in use, of another kind, or gone meanwhile
        }
        CZtString guarded;
        const std::u16string guardedPath = markPath.substr(
            0, markPath.size() - std::char_traits<char>::length(kStagingMarkSuffix));
        guarded.AssignWide(guardedPath.c_str(), static_cast<unsigned>(guardedPath.size()));
        if (RemoveGuarded(guarded)) {
            mark.Release();
            ++cleared;
        } else {
            mark.Drop();
        }
        // A reclaim is a courtesy: a listing that fails ends it early.
    } while (platform::NextDirectoryEntry(search, &entry) == platform::SearchStep::kEntry);
    platform::CloseDirectorySearch(search);
    return cleared;
}

}  // namespace tabulon::interop
