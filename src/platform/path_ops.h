// Operations on paths: status, access, mode, deletion, rename, directories.
//
// Paths are NUL-terminated UTF-16 in the system's Windows form; every
// backslash is a separator. Functions return true on success; on failure
// they return false and leave the reason in errno (and in the last system
// error, error_texts.h). Names avoid DeleteFile, MoveFile, CreateDirectory
// and RemoveDirectory, which <windows.h> defines as macros.
#pragma once

#include "platform/file_status.h"

namespace platform {

// Access modes of PathAccess, as the runtime's _waccess takes them.
inline constexpr int kAccessExists = 0;
inline constexpr int kAccessWrite = 2;
inline constexpr int kAccessRead = 4;
inline constexpr int kAccessReadWrite = 6;

// Fills `status` for the file or directory at `path` (following symbolic
// links). False with ENOENT when nothing is there.
// Subject to fault injection (FaultOperation::kStatus).
bool PathStatus(const char16_t* path, Status* status);

// True when the path's last component is a symbolic link itself (on Windows
// a reparse point: a symbolic link or a junction), whatever it points to,
// also when it dangles. Separators at the end of the path are ignored, so
// "link\" names the link, not its target. False otherwise (errno ENOENT when
// nothing is there, EINVAL when it is no link).
bool IsLink(const char16_t* path);

// True when the path exists and its owner permission bits grant `mode`.
// The owner bits stand in for the read-only attribute, so a process running
// as root gets the answer a user would get. False with ENOENT (missing),
// EACCES (not granted) or EINVAL (another mode).
bool PathAccess(const char16_t* path, int mode);

// Makes the path read-only (permission without kPermissionWrite: every write
// bit is cleared) or writable (kPermissionWrite: the owner write bit is set),
// the two states of the read-only attribute that _wchmod switches.
bool ChangeMode(const char16_t* path, int permission);

// Deletes a file. Refused with EACCES when the file's owner write bit is clear
// (a read-only file cannot be deleted) and when the path is a directory, as
// on Windows. A symbolic link is removed itself, never its target.
bool UnlinkFile(const char16_t* path);

// Moves a file or directory to `to`, never replacing anything there: an
// existing target, even an empty directory, fails with EEXIST. A regular file
// moved to another file system is copied and its source removed (as
// _wrename's MOVEFILE_COPY_ALLOWED does); a directory cannot cross (EXDEV).
// Unlike Windows, an open file can be renamed.
// Subject to fault injection (FaultOperation::kRename).
bool RenamePath(const char16_t* from, const char16_t* to);

// Moves the file `from` onto `to` in one step, replacing a file there, as
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH does: at every moment `to` is
// either the old file or the new one, never missing. Both lie on the same
// file system (EXDEV otherwise). Refused with EACCES when the file at `to` is
// read-only, and with EISDIR when `to` is a directory.
// Subject to fault injection (FaultOperation::kRename).
bool ReplacePath(const char16_t* from, const char16_t* to);

// Creates a directory with the normal mode (0777 under the umask). Fails with
// EEXIST when anything exists there, ENOENT when the parent is missing.
// Subject to fault injection (FaultOperation::kMakeDirectory).
bool MakeDir(const char16_t* path);

// As MakeDir, with mode 0700: for the staging directory a conversion makes
// inside the shared temporary directory, which must stay private to the user.
bool MakePrivateDir(const char16_t* path);

// Makes the entries of the directory at `path` (a file renamed into it)
// survive a power cut: fsync of the directory on POSIX. On Windows the
// renames that need it are made with MOVEFILE_WRITE_THROUGH, which returns
// once the move is on the disk, so there this only checks the directory is
// there. True on success.
// Subject to fault injection (FaultOperation::kFlush).
bool FlushDirectory(const char16_t* path);

// Whether two names (or paths in the same form) name the same file of one
// directory: byte for byte here, where file systems tell letter case apart;
// case-blind on Windows (CompareStringOrdinal), where a file created under
// the second name replaces the first.
bool IsSameFileName(const char16_t* a, const char16_t* b);

// Removes an empty directory. ENOTEMPTY when it still holds entries.
bool RemoveDir(const char16_t* path);

}  // namespace platform
