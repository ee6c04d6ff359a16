// A small tmpfs mounted for one test, to make a real file system run full.
// Mounting needs root (CAP_SYS_ADMIN); without it the mount is simply not
// there and the test says why it skips.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tabulon_test {

class ScopedTmpfs {
  public:
    // Mounts a tmpfs of `bytes` at `path`, creating the directory.
    ScopedTmpfs(const std::filesystem::path& path, size_t bytes) : m_path(path) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            m_mounted = true;
        } else {
            m_why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        }
    }
    ~ScopedTmpfs() {
        if (m_mounted) {
            ::umount2(m_path.c_str(), MNT_DETACH);
        }
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }
    // Why the mount is missing (for the skip message).
    const std::string& Why() const { return m_why; }

  private:
    std::filesystem::path m_path;
    bool m_mounted = false;
    std::string m_why;
};

}  // namespace tabulon_test
