// Directory search: the entries that match a search path, one at a time, as
// FindFirstFileW/FindNextFileW/FindClose give them.
#pragma once

#include <string>

#include "platform/file_time.h"

namespace platform {

class DirectorySearch;  // opaque

struct DirectoryEntry {
    std::u16string name;  // the entry's own name, as the file system has it
    // True for a directory. A symbolic link is reported as a link, not as
    // what it points to, so a tree walk never leaves the tree through one.
    bool isDirectory = false;
    FileTime lastWrite;
};

// Opens a search. `searchPath` is a directory followed by a pattern in its
// last component ("dir\*.*"): "*" and "*.*" match every entry, other
// patterns are matched case-sensitively with '*' and '?'. A last component
// without wildcards names one entry, which is then the only result (the way
// the zip writer reads one file's time). Nothing is skipped: "." and ".." are
// reported like any entry, as Windows reports them for a directory other
// than a root, so callers skip them themselves.
// Returns the search with the first entry in `*first`, or null with errno and
// the last system error set: ENOENT when nothing matches or the directory is
// missing, ENOTDIR, EACCES.
// Release a search with CloseDirectorySearch.
// Subject to fault injection (FaultOperation::kSearchOpen).
DirectorySearch* OpenDirectorySearch(const char16_t* searchPath, DirectoryEntry* first);

// What a step of a search found. A read error is never taken for the end:
// a caller that listed up to kFailed has not seen every entry.
enum class SearchStep {
    kEntry,   // `*next` holds the next matching entry
    kEnd,     // no entry is left (last system error ENOENT, ERROR_NO_MORE_FILES on Windows)
    kFailed,  // the directory could not be read on (errno and the last system error set)
};

// Fills `*next` with the next matching entry.
// Subject to fault injection (FaultOperation::kSearchNext).
SearchStep NextDirectoryEntry(DirectorySearch* search, DirectoryEntry* next);

// Ends the search and frees it, also when closing fails. True on success;
// false (EBADF) for null.
// Subject to fault injection (FaultOperation::kSearchClose).
bool CloseDirectorySearch(DirectorySearch* search);

}  // namespace platform
