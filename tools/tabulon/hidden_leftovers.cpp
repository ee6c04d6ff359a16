#include "hidden_leftovers.h"

#include <system_error>

#include "own_files.h"

namespace tabulon_tool {
namespace fs = std::filesystem;

HiddenLeftovers::HiddenLeftovers(const fs::path& dir, const fs::path& result)
    : m_result(result.filename().string()) {
    std::error_code ec;
    m_dir = fs::weakly_canonical(dir.empty() ? fs::path(".") : dir, ec);
    for (fs::directory_iterator it(m_dir, ec), end; !ec && it != end; it.increment(ec)) {
        m_before.insert(it->path().filename().string());
    }
}

uint64_t HiddenLeftovers::Sample() {
    uint64_t bytes = 0;
    for (const OpenFile& file : OpenFilesOfThisProcess()) {
        const fs::path relative = file.path.lexically_relative(m_dir);
        if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") {
            continue;
        }
        const std::string entry = relative.begin()->string();
        if (entry == m_result || m_before.count(entry) != 0) {
            continue;  // the result itself, or not made by this run
        }
        m_noted.insert(entry);
        bytes += file.size;
    }
    return bytes;
}

void HiddenLeftovers::RemoveNoted() {
    Sample();
    for (const std::string& entry : m_noted) {
        std::error_code ec;
        fs::remove_all(m_dir / entry, ec);
    }
    m_noted.clear();
}

}  // namespace tabulon_tool
