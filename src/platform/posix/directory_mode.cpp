#include "platform/directory_mode.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "platform/posix/failure.h"
#include "platform/posix/native_path.h"

namespace platform {
namespace {

// The process umask. Linux reports it in /proc/self/status, which reads it
// without changing it; setting and restoring it (the fallback) would race
// with files other threads create meanwhile.
mode_t ProcessUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

}  // namespace

bool SetNormalDirectoryMode(const char16_t* path) {
    // Called once a result has been handed over: exhaustion answers false
    // instead of unwinding through a delivery that has already happened.
    try {
        std::string native;
        if (!posix::ToNativePath(path, &native)) {
            return posix::FailWithErrno();
        }
        const mode_t mode = 0777 & ~ProcessUmask();
        return chmod(native.c_str(), mode) == 0 ? true : posix::FailWithErrno();
    } catch (const std::bad_alloc&) {
        return posix::Fail(ENOMEM);
    }
}

}  // namespace platform
