// What a failed path operation's error number means to a caller that must
// decide how to go on (a rename into a directory of results).
#pragma once

namespace platform {

// The target name is taken: a file or a directory already stands there
// (RenamePath never replaces, so a taken name fails this way).
bool IsNameTakenError(int errorNumber);

// Source and target lie on different file systems (volumes), so a directory
// cannot be moved by renaming it.
bool IsOtherDeviceError(int errorNumber);

}  // namespace platform
