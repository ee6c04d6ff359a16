// Runs the built tabulon binary the way a person would: with plain pipes, or
// inside a pseudo-terminal.
#pragma once

#include <string>
#include <vector>

namespace tabulon_test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Standard output and error captured separately; standard input is empty.
ProcessResult RunTool(const std::vector<std::string>& args);

// Standard error is a terminal (so is standard output). When `interruptAfter`
// is not empty, SIGINT is sent once that text has appeared on the terminal.
// `out` holds everything the terminal showed.
ProcessResult RunToolInTerminal(const std::vector<std::string>& args,
                                const std::string& interruptAfter = "");

std::string ToolPath();

}  // namespace tabulon_test
