// Records of a closed archive that minizip leaves out or incomplete, written
// afterwards so that every reader agrees with the central directory:
//   - the Zip64 end-of-central-directory record and its locator when the
//     entry count does not fit the classic end record (minizip adds them only
//     for an archive past 4 GiB, and otherwise leaves the count at 0xFFFF);
//   - the sizes in the local Zip64 extra field of each entry that has one
//     (minizip reserves the field, then fills in only the 32-bit sizes when
//     they fit, leaving zeros in it).
#pragma once

#include <cstdint>

// Completes the archive that minizip has closed, open for reading and
// writing at descriptor `fd` (its position is left anywhere). It holds
// `entryCount` entries and no archive comment. `hasZip64Entries` says whether
// any entry was started with Zip64 sizes; only then are the local headers
// visited. False when the archive cannot be read or written, or its end
// records are not those minizip writes; the archive may then be incomplete.
bool CompleteZipRecords(int fd, uint64_t entryCount, bool hasZip64Entries);
