// A small tmpfs mounted for one test, to make a real file system run full.
// Mounting needs root (CAP_SYS_ADMIN); without it Mounted() is false and the
// test says why it skips.
#pragma once

#if !defined(_WIN32)
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace tabulon_test {

// A tmpfs of `size` mounted on a fresh directory under `parent`, unmounted
// and removed again at the end of the scope.
class TmpfsMount {
  public:
    TmpfsMount(const std::filesystem::path& parent, const std::string& name,
               const std::string& size)
        : m_path(parent / name) {
        std::filesystem::create_directories(m_path);
#if defined(_WIN32)
        (void)size;
        m_error = "Windows has no tmpfs to mount";
#else
        const std::string options = "size=" + size + ",mode=0755";
        if (mount("tabulon-test", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                  options.c_str()) != 0) {
            m_error = std::strerror(errno);
            return;
        }
        m_mounted = true;
#endif
    }
    ~TmpfsMount() {
#if !defined(_WIN32)
        if (m_mounted && umount2(m_path.c_str(), MNT_DETACH) != 0) {
            std::perror("umount2");
        }
#endif
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const {
        return m_mounted;
    }
    const std::string& Error() const {
        return m_error;
    }
    const std::filesystem::path& Path() const {
        return m_path;
    }

  private:
    std::filesystem::path m_path;
    bool m_mounted = false;
    std::string m_error;
};

}  // namespace tabulon_test
