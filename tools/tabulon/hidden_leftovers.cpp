#include "hidden_leftovers.h"

#include <system_error>

namespace tabulon_tool {
namespace fs = std::filesystem;

HiddenLeftovers::HiddenLeftovers(fs::path dir) : m_dir(std::move(dir)) {
    m_before = Current();
}

std::set<std::string> HiddenLeftovers::Current() const {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(m_dir.empty() ? "." : m_dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with(".Ztf") && name.ends_with(".TMP")) {
            names.insert(name);
        }
    }
    return names;
}

void HiddenLeftovers::RemoveNew() const {
    for (const std::string& name : Current()) {
        if (!m_before.count(name)) {
            std::error_code ec;
            fs::remove_all((m_dir.empty() ? fs::path(".") : m_dir) / name, ec);
        }
    }
}

}  // namespace tabulon_tool
