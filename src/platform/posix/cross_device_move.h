// Moving a regular file to another file system by copying it.
#pragma once

#include <string>

namespace platform::posix {

// Copies the regular file `from` to the new file `to` (created exclusively,
// so nothing is replaced) with its permission bits and times, then deletes
// `from`. Either the move completes or nothing changes: a failure removes
// the partial copy. Anything but a regular file (a FIFO, a socket, a device)
// fails with EXDEV and is left as it was; the open never blocks on it.
// Returns false with errno and the last system error set.
bool MoveFileAcrossDevices(const std::string& from, const std::string& to);

}  // namespace platform::posix
