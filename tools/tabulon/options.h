// Command line of the tabulon tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabulon_tool {

// Browser-friendly defaults: a page of about 1 MiB opens quickly, and
// 1,000 row groups keep a page scrollable.
inline constexpr int32_t kDefaultMaxBytes = 1048576;
inline constexpr int32_t kDefaultMaxRows = 1000;

struct Options {
    std::string report;
    std::string output;
    std::string name;  // empty: the report's file name without its extension
    bool zip = false;  // decided from the output name unless --zip/--dir is given
    int32_t maxBytes = kDefaultMaxBytes;
    int32_t maxRows = kDefaultMaxRows;
    std::vector<std::string> extraFiles;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    std::optional<Options> options;
    std::string error;  // one line, set when options is empty
};

// Reads argv; never exits. The name is defaulted and the mode decided here.
ParseResult ParseOptions(int argc, const char* const* argv);

// The text of --help.
std::string HelpText();

}  // namespace tabulon_tool
