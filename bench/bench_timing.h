// Wall-clock timing shared by the benchmarks, and the baselines they print
// beside their own figures (a shell command such as `cp` or `zip -r -6`,
// measured in the same run). Header-only: every bench/*.cpp is a program.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tabulon_bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs `command` through the shell and answers how long it took; -1 (and a
// line on standard error) when it failed.
inline double TimeCommand(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        return -1;
    }
    return Seconds(start);
}

inline double CopyWithCp(const std::string& from, const std::string& to) {
    return TimeCommand("cp '" + from + "' '" + to + "'");
}

}  // namespace tabulon_bench
