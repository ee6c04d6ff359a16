// Whole directory trees: listing every entry below a directory and deleting
// a directory with everything in it.
#include <utility>

#include "packaging/paths.h"
#include "platform/directory_search.h"
#include "platform/path_ops.h"
#include "text/encodings.h"
#include "text/zt_string_list.h"

namespace {

// An open directory search, closed on every way out of the walk, an
// allocation failure included. Close reports whether closing succeeded.
class SearchHandle {
  public:
    SearchHandle(const CZtString& searchPath, platform::DirectoryEntry* first)
        : m_search(platform::OpenDirectorySearch(searchPath.GetWide(), first)) {}
    ~SearchHandle() {
        if (m_search != nullptr) {
            platform::CloseDirectorySearch(m_search);
        }
    }
    SearchHandle(const SearchHandle&) = delete;
    SearchHandle& operator=(const SearchHandle&) = delete;

    bool IsOpen() const { return m_search != nullptr; }
    platform::SearchStep Next(platform::DirectoryEntry* entry) {
        return platform::NextDirectoryEntry(m_search, entry);
    }
    bool Close() { return platform::CloseDirectorySearch(std::exchange(m_search, nullptr)); }

  private:
    platform::DirectorySearch* m_search;
};

// The entry's name in UTF-8, or false when the system's paths cannot name
// it: a name that is not valid UTF-16 (on POSIX, bytes that are not UTF-8)
// or one holding a backslash, which a POSIX file system allows but which
// would read as a separator and could lead out of the tree.
bool TakeEntryName(const platform::DirectoryEntry& entry, CZtString* name) {
    const std::u16string& units = entry.name;
    for (size_t i = 0; i < units.size();) {
        char32_t cp = 0;
        const unsigned used =
            ReadUtf16(units.data() + i, static_cast<unsigned>(units.size() - i), &cp);
        if (used == 0 || cp == '\\') {
            return false;
        }
        i += used;
    }
    name->AssignWide(units.data(), static_cast<unsigned>(units.size()));
    return true;
}

bool IsDotEntry(const CZtString& name) {
    return name.Compare(".") == 0 || name.Compare("..") == 0;
}

bool EndsWith(const CZtString& text, char c) {
    const unsigned length = text.GetLength();
    return length > 0 && text.GetText()[length - 1] == c;
}

// Runs `visit(entry)` for every entry the search of `pattern` reports ("."
// and ".." included), then closes the search. False when the search cannot
// be opened, read to its end or closed, or when `visit` answers false.
template <typename Visit>
bool VisitEntries(const CZtString& pattern, Visit visit) {
    platform::DirectoryEntry entry;
    SearchHandle search(pattern, &entry);
    if (!search.IsOpen()) {
        return false;
    }
    for (platform::SearchStep step = platform::SearchStep::kEntry;
         step != platform::SearchStep::kEnd; step = search.Next(&entry)) {
        if (step == platform::SearchStep::kFailed || !visit(entry)) {
            return false;  // the handle closes the search
        }
    }
    return search.Close();
}

// Runs `walk` on every path of `list`, in order, as long as it answers true.
template <typename Walk>
bool WalkEach(const CZtStringList& list, Walk walk) {
    for (uint32_t position = 1; position <= list.m_count; ++position) {
        const CZtString* path = nullptr;
        list.GetItem(position, &path);
        if (path == nullptr || !walk(*path)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ListFilesRecursive(const CZtString& path, CZtStringList& list, bool includeSelf) {
    platform::Status status;
    if (GetPathStatus(path, 'r', &status) && (status.mode & platform::kModeRegular) != 0) {
        return list.Add(path);
    }
    if (includeSelf && !list.Add(path)) {
        return false;
    }
    // Access as its owner has it (the read-only attribute's stand-in), so that
    // a process running as root fails where a user's would.
    if (!platform::PathAccess(path.GetWide(), platform::kAccessRead)) {
        return false;
    }
    CZtString dir(path);
    if (!EndsWith(dir, '\\')) {
        dir.AppendChar('\\');
    }
    CZtString pattern(dir);
    pattern.Append("*.*");
    // Subdirectories are walked once this directory's search is closed, so a
    // walk holds one search (one descriptor) at a time, however deep.
    CZtStringList subdirectories;
    CZtString name;
    CZtString child;
    const bool listed = VisitEntries(pattern, [&](const platform::DirectoryEntry& entry) {
        if (!TakeEntryName(entry, &name)) {
            return false;  // entries not seen: no listing at all
        }
        if (IsDotEntry(name)) {
            return true;
        }
        JoinPath(dir, name, child);
        // The search record does not follow a symbolic link: a link to a
        // directory is listed like a file and never walked, so a link cannot
        // lead out of the tree or round in a cycle.
        return entry.isDirectory ? subdirectories.Add(child) : list.Add(child);
    });
    return listed && WalkEach(subdirectories, [&](const CZtString& subdirectory) {
               return ListFilesRecursive(subdirectory, list, true);
           });
}

namespace {

// One pass over `dir`: every file in it is deleted as the search meets it,
// every subdirectory removed once the search is closed (one descriptor at a
// time). False at the first entry that cannot be removed or read; `removed`
// says whether anything went.
bool RemoveEntries(const CZtString& dir, bool* removed) {
    CZtString pattern(dir);
    if (!EndsWith(pattern, '\\') && !EndsWith(pattern, '/')) {
        pattern.AppendChar('\\');
    }
    pattern.Append("*.*");
    CZtStringList subdirectories;
    CZtString name;
    CZtString child;
    const bool visited = VisitEntries(pattern, [&](const platform::DirectoryEntry& entry) {
        // A name the paths cannot express is passed over like an empty one;
        // it stays, so removing the directory itself fails at the end.
        if (!TakeEntryName(entry, &name)) {
            name.Clear();
        }
        if (name.GetLength() == 0 || IsDotEntry(name)) {
            return true;
        }
        child.Assign(dir);
        if (!EndsWith(child, '\\')) {
            child.AppendChar('\\');
        }
        child.AppendBytes(name.GetText());
        // The search record's flag: a symbolic link is removed, never entered.
        if (entry.isDirectory) {
            return subdirectories.Add(child);
        }
        if (!platform::UnlinkFile(child.GetWide())) {
            return false;
        }
        *removed = true;
        return true;
    });
    return visited && WalkEach(subdirectories, [&](const CZtString& subdirectory) {
               *removed = true;
               return RemoveDirectoryTree(subdirectory);
           });
}

}  // namespace

bool RemoveDirectoryTree(const CZtString& dir) {
    // A link is never followed, at the root either: a staging directory that
    // was replaced by a link to another directory must not cost that
    // directory its files. The link itself goes (a junction on Windows is
    // removed as a directory), its target stays as it is.
    if (platform::IsLink(dir.GetWide())) {
        CZtString link(dir);
        link.TrimRight("\\/");  // "link\" would name the target
        return platform::UnlinkFile(link.GetWide()) || platform::RemoveDir(link.GetWide());
    }
    // Whether a search still reports entries deleted while it runs is the
    // file system's choice; a pass that removed something and left the
    // directory not empty is followed by another.
    for (;;) {
        bool removed = false;
        if (!RemoveEntries(dir, &removed)) {
            return false;
        }
        if (platform::RemoveDir(dir.GetWide())) {
            return true;
        }
        if (!removed) {
            return false;
        }
    }
}
