// Path and directory-tree functions: taking a path apart and joining it,
// asking what a path names, creating a directory with its missing parents,
// listing every file under a directory and deleting a whole tree.
//
// Paths are UTF-8 CZtStrings in Windows form: the backslash is the separator
// these functions produce, a drive letter may lead, and a leading double
// backslash marks a network (UNC) path. Every file-system call goes through
// the platform layer with the path's UTF-16 form.
//
// Failures are reported by the bool results only; errno and the last system
// error stay as the failing call left them. Every directory search opened
// here is closed before the function returns. Called from one thread at a
// time; nothing is locked.
#pragma once

#include "platform/file_status.h"
#include "text/zt_string.h"

class CZtStringList;

// The path up to and including its last '\' or '/', with '\' appended when
// the result does not end in a separator; a path without any separator is
// taken as a directory name ("b.txt" gives "b.txt\"). An empty path gives an
// empty result. Stores the result in `out` (which may be `path`) and returns
// its text.
const char* GetDirectoryPart(const CZtString& path, CZtString& out);

// Where the last component of `path` starts: just after its last '\' or
// '/', or 0 when it has neither.
unsigned BaseNameStart(const CZtString& path);

// `directory`, a '\' unless the directory is empty, already ends in '\' or
// the name begins with '\', then `name`. Only the backslash counts here: a
// directory ending in '/' still gets a '\'. `out` may be either argument.
// Returns out's text.
const char* JoinPath(const CZtString& directory, const CZtString& name, CZtString& out);

// When `status` is given it is cleared and filled from the file system (a
// trailing backslash is dropped for the query, except after ':' and for UNC
// paths, which are tried as given first); a failing query answers false.
// Then checks access to the path exactly as given: 'r' read, 'w' write, any
// other character existence only, and answers whether that succeeded.
bool GetPathStatus(const CZtString& path, char mode, platform::Status* status = nullptr);

// The path's status can be read and it has the directory bit.
bool IsDirectory(const CZtString& path);

// Creates the directory. With `recursive`, a failure because a part of the
// path is missing (ENOENT) creates the parent first (cut at backslashes) and
// then tries again; any other failure is final. An existing directory is a
// failure (EEXIST), so callers that may meet one test for it first.
bool MakeDirectory(const CZtString& path, bool recursive);

// Appends to `list` the path itself when it is a regular file; otherwise,
// depth-first in pre-order, every entry below the directory (each joined
// with '\'): the files of a directory in the order its search gives them,
// then each subdirectory followed at once by its contents, and the directory
// itself first when `includeSelf` is set. A symbolic link, to a directory
// too, is listed like a file and never walked. A walk holds one directory
// search open at a time, however deep the tree.
// Nothing is passed over: false when a directory cannot be searched (also
// when the path names nothing), when a search cannot be read to its end or
// closed, when a name cannot be expressed in the paths (not valid UTF-16, or
// holding a backslash), or when an append fails; the list then holds part of
// the tree. An allocation failure (std::bad_alloc) passes through, the
// searches closed.
bool ListFilesRecursive(const CZtString& path, CZtStringList& list, bool includeSelf);

// Deletes every file and subdirectory below `dir`, then `dir` itself. Stops
// at the first entry that cannot be removed (a read-only file among them) or
// search that cannot be read on, and answers false, leaving the rest in
// place; false too when `dir` cannot be searched (also when it does not
// exist). Symbolic links are removed, never followed, at the root too: when
// `dir` itself is a link (with or without a final separator), the link is
// removed and its target left untouched. A name the paths cannot express is
// passed over, so `dir` is left and the answer is false. Holds one directory
// search open at a time, however deep the tree.
bool RemoveDirectoryTree(const CZtString& dir);
