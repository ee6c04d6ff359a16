#include "platform/error_kinds.h"

#include <cerrno>

namespace platform {

bool IsNameTakenError(int errorNumber) {
    // RenamePath reports a taken name (file or directory) as EEXIST; ENOTEMPTY
    // is kept for a directory target that the system reports that way.
    return errorNumber == EEXIST || errorNumber == ENOTEMPTY;
}

bool IsOtherDeviceError(int errorNumber) {
    // _wrename maps ERROR_NOT_SAME_DEVICE (a directory cannot be copied
    // across volumes by MOVEFILE_COPY_ALLOWED) to EXDEV.
    return errorNumber == EXDEV;
}

}  // namespace platform
