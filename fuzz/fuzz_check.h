// What the fuzz targets share: a check that stops the run with the failed
// condition, and the one private file each input is written to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

// Aborts with the condition's text, which libFuzzer reports as a crash and
// keeps the input for.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace tabulon_fuzz {

// A private directory for the whole run, removed when the process exits
// normally (a crash leaves it, with the input that caused it).
inline const tabulon_test::TempDir& RunDir() {
    static const tabulon_test::TempDir dir;
    return dir;
}

// Writes the input to a file of the run's directory and answers its path.
inline std::string WriteInput(const uint8_t* data, size_t size,
                              const std::string& name = "input.html") {
    const std::string path = RunDir() / name;
    tabulon_test::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
    return path;
}

}  // namespace tabulon_fuzz
