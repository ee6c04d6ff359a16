// Scoped changes to the process environment for one test: each puts back
// what it found, so a failing test cannot leak a setting into the next.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/portable.h"

namespace tabulon_test {

// Sets (or, with a null value, clears) an environment variable. "TMPDIR"
// stands for the system's temporary directory: on Windows TMP and TEMP
// (what GetTempPathW reads) are set with it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
#if defined(_WIN32)
        if (std::string(name) == "TMPDIR") {
            m_tmp = std::make_unique<ScopedEnv>("TMP", value);
            m_temp = std::make_unique<ScopedEnv>("TEMP", value);
        }
#endif
        SetEnv(name, value);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ScopedEnv(const char* name, const std::filesystem::path& value)
        : ScopedEnv(name, value.string()) {}
    ~ScopedEnv() { SetEnv(m_name, m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
#if defined(_WIN32)
    std::unique_ptr<ScopedEnv> m_tmp, m_temp;
#endif
};

// TZ for the scope, with the C library's zone data reloaded both ways.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz) : m_env(std::in_place, "TZ", tz) { tzset(); }
    ~ScopedTimeZone() {
        m_env.reset();
        tzset();
    }

  private:
    std::optional<ScopedEnv> m_env;
};

// A known umask for the scope (the runtime's _umask on Windows, where only
// its write bit matters: it makes new files read-only).
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t m_old;
};

}  // namespace tabulon_test
