#include "private_temp.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <system_error>
#include <thread>

namespace tabulon_tool {
namespace fs = std::filesystem;

std::unique_ptr<PrivateTempDir> PrivateTempDir::Make(const fs::path& parent, std::string& error) {
    if (parent.empty()) {
        error = "no temporary directory is known";  // never the working directory
        return nullptr;
    }
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code ec;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "tabulon-%08x", static_cast<unsigned>(random()));
        fs::path path = parent / name;
        if (!fs::create_directory(path, ec)) {
            if (ec) {
                break;
            }
            continue;  // taken
        }
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
        return std::unique_ptr<PrivateTempDir>(new PrivateTempDir(path));
    }
    error = "cannot make a temporary directory in " + parent.string() +
            (ec ? ": " + ec.message() : std::string());
    return nullptr;
}

void PrivateTempDir::Remove() {
    for (int attempt = 0; attempt < 200 && !m_path.empty(); ++attempt) {
        std::error_code ec;
        fs::remove_all(m_path, ec);
        if (!fs::exists(fs::symlink_status(m_path, ec))) {
            m_path.clear();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace tabulon_tool
