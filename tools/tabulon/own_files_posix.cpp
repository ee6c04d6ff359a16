#include "own_files.h"

#include <string>
#include <system_error>

namespace tabulon_tool {
namespace fs = std::filesystem;

std::vector<OpenFile> OpenFilesOfThisProcess() {
    std::vector<OpenFile> files;
    std::error_code ec;
    const fs::path table = "/proc/self/fd";
    for (fs::directory_iterator it(table, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        // Pipes, sockets and the like read "pipe:[123]"; a file deleted
        // since reads "PATH (deleted)" and is nobody's leftover any more.
        if (linkError || !target.is_absolute() || target.string().ends_with(" (deleted)")) {
            continue;
        }
        // The entry itself follows to the open file, wherever it lies now.
        std::error_code statusError;
        if (!fs::is_regular_file(it->path(), statusError)) {
            continue;
        }
        const uint64_t size = fs::file_size(it->path(), statusError);
        files.push_back({target, statusError ? 0 : size});
    }
    return files;
}

std::filesystem::path ListedPath(const std::filesystem::path& dir) {
    std::error_code ec;
    const fs::path listed = fs::weakly_canonical(dir, ec);
    return ec ? fs::absolute(dir, ec) : listed;
}

}  // namespace tabulon_tool
