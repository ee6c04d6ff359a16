#include "platform/error_kinds.h"

#include <cerrno>

namespace platform {

bool IsNameTakenError(int errorNumber) {
    // ENOTEMPTY: what rename(2) answers for a non-empty directory target on
    // the fallback path that cannot use RENAME_NOREPLACE.
    return errorNumber == EEXIST || errorNumber == ENOTEMPTY;
}

bool IsOtherDeviceError(int errorNumber) {
    return errorNumber == EXDEV;
}

}  // namespace platform
