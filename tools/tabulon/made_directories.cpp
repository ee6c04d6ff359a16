#include "made_directories.h"

#include "note_fields.h"

namespace tabulon_tool {
namespace fs = std::filesystem;

bool MadeDirectories::Make(const fs::path& dir, std::error_code& ec) {
    std::vector<fs::path> missing;
    for (fs::path p = fs::absolute(dir, ec).lexically_normal(); !ec && !p.empty();
         p = p.parent_path()) {
        if (p.filename().empty() && p.has_relative_path()) {
            continue;  // "a/b/" names a/b, which the next step looks at
        }
        std::error_code statusError;  // set also when p is merely missing
        if (fs::exists(fs::symlink_status(p, statusError))) {
            break;
        }
        missing.push_back(p);
        if (p == p.parent_path()) {
            break;
        }
    }
    ec.clear();
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (fs::create_directory(*it, ec)) {
            m_made.push_back(*it);
        } else if (ec) {
            return false;
        }  // else made by someone else meanwhile: not ours to remove
    }
    return true;
}

void MadeDirectories::RemoveEmpty() {
    std::error_code ec;
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
        if (!fs::remove(*it, ec)) {
            break;  // not empty: its parents are not either
        }
    }
    m_made.clear();
}

void MadeDirectories::SaveTo(std::string& note) const {
    AppendPathsField(note, m_made);
}

bool MadeDirectories::RestoreFrom(std::string_view& note) {
    std::optional<std::vector<fs::path>> made = TakePathsField(note);
    if (!made) {
        return false;
    }
    m_made = std::move(*made);
    return true;
}

}  // namespace tabulon_tool
