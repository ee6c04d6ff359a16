// A private directory for one test, removed with everything in it when the
// test ends. Tests that touch the disk work only inside one of these.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/portable.h"

namespace tabulon_test {

class TempDir {
  public:
    TempDir() {
        // TMPDIR may name an earlier test's directory that is gone by now;
        // fall back to /tmp, and never hand out an empty path (names would
        // then land in the working directory).
        for (std::filesystem::path root : {DefaultTempRoot(), FallbackTempRoot()}) {
            m_path = MakeUniqueDirectory(root, "tabulon-test-");
            if (!m_path.empty()) {
                return;
            }
        }
        std::perror("tabulon_test::TempDir: cannot make a directory");
        std::abort();
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty()) {
            // Read-only files inside must not keep the tree alive.
            for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
            }
            std::filesystem::remove_all(m_path, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // UTF-8 in, UTF-8 out, on every platform.
    std::string operator/(const std::string& name) const { return U8String(m_path / U8Path(name)); }

  private:
    static std::filesystem::path FallbackTempRoot() {
#if defined(_WIN32)
        return std::filesystem::temp_directory_path();
#else
        return "/tmp";
#endif
    }
    std::filesystem::path m_path;
};

inline void WriteFile(const PathArg& path, const std::string& bytes) {
    std::ofstream out(path.path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const PathArg& path) {
    std::ifstream in(path.path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-8 to the UTF-16 form the system takes at its boundary (test inputs are
// well-formed, so no validation here).
inline std::u16string ToU16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c < 0xE0) {
            cp = c & 0x1F;
            len = 2;
        } else if (c < 0xF0) {
            cp = c & 0x0F;
            len = 3;
        } else {
            cp = c & 0x07;
            len = 4;
        }
        for (size_t k = 1; k < len && i + k < s.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// A NUL-terminated UTF-16 text as UTF-8 (a lone surrogate becomes U+FFFD).
inline std::string ToU8(const char16_t* s) {
    std::string out;
    for (; s != nullptr && *s != 0; ++s) {
        char32_t cp = *s;
        if (cp >= 0xD800 && cp < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace tabulon_test
