// Runs the built tabulon binary the way a person would: with plain pipes, or
// inside a pseudo-terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tabulon_test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Standard output and error captured separately; standard input is empty.
// A non-empty `workDir` is the tool's working directory.
ProcessResult RunTool(const std::vector<std::string>& args, const std::string& workDir = "");

// What RunToolSignalled sends: POSIX signals (SIGINT, SIGKILL, ...); on
// Windows the console control events CTRL_C_EVENT and CTRL_BREAK_EVENT, to
// the console the tool gets of its own, and kKill, TerminateProcess.
#if defined(_WIN32)
inline constexpr int kCtrlC = 0;
inline constexpr int kCtrlBreak = 1;
inline constexpr int kKill = -1;
#else
inline constexpr int kKill = 9;  // SIGKILL
#endif

// Like RunTool, and once `when` holds (it is asked every millisecond), sends
// `signals` one after another: each next one only after the tool has written
// to standard error since the previous one, i.e. has taken it. A run ended
// by kKill gets exit code -1.
ProcessResult RunToolSignalled(const std::vector<std::string>& args,
                               const std::function<bool()>& when, const std::vector<int>& signals);

// Standard error is a terminal (so is standard output). When `interruptAfter`
// is not empty, SIGINT is sent once that text has appeared on the terminal.
// `out` holds everything the terminal showed.
ProcessResult RunToolInTerminal(const std::vector<std::string>& args,
                                const std::string& interruptAfter = "");

#if !defined(_WIN32)
// Like RunTool, with a file size limit (ulimit -f) of `bytes` set in the
// tool's process.
ProcessResult RunToolWithFileSizeLimit(const std::vector<std::string>& args, uint64_t bytes);
#endif

std::string ToolPath();

}  // namespace tabulon_test
