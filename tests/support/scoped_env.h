// Scoped changes to the process environment for one test: each puts back
// what it found, so a failing test cannot leak a setting into the next.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tabulon_test {

// Sets (or, with a null value, clears) an environment variable.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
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

// A known umask for the scope.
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
