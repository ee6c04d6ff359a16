// The status record that descriptor and path queries fill in.
#pragma once

#include <cstdint>

#include "platform/file_time.h"

namespace platform {

// Mode bits, with the values of the C runtime's _S_IF* and _S_I* bits so that
// code reading a status keeps its familiar numbers.
inline constexpr uint32_t kModeTypeMask = 0xF000;
inline constexpr uint32_t kModeCharDevice = 0x2000;
inline constexpr uint32_t kModeDirectory = 0x4000;
inline constexpr uint32_t kModeRegular = 0x8000;
inline constexpr uint32_t kModeOwnerRead = 0x0100;
inline constexpr uint32_t kModeOwnerWrite = 0x0080;
inline constexpr uint32_t kModeOwnerExecute = 0x0040;

struct Status {
    // One type bit (kModeRegular, kModeDirectory, kModeCharDevice; other kinds
    // of file have none of them) plus the owner's permission bits. Only the
    // owner's bits are reported, because they stand in for the read-only
    // attribute: what root may do does not matter to the system.
    uint32_t mode = 0;
    int64_t size = 0;  // bytes; meaningful for regular files
    FileTime lastWrite;
    FileTime lastAccess;
};

}  // namespace platform
