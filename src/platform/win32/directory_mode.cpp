#include "platform/directory_mode.h"

#include <windows.h>

#include "platform/win32/failure.h"
#include "platform/win32/system_path.h"

namespace platform {

bool SetNormalDirectoryMode(const char16_t* path) {
    // A delivered directory inherits its access list from where it lands;
    // nothing is changed, the directory need only be there.
    if (path == nullptr) {
        return win32::FailWithWin32(ERROR_INVALID_PARAMETER);
    }
    DWORD attributes = GetFileAttributesW(win32::SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return win32::FailWithLastError();
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? true : win32::FailWithWin32(ERROR_DIRECTORY);
}

}  // namespace platform
