// The one-line progress display of the tabulon tool.
#pragma once

#include <cstdint>
#include <string>

namespace tabulon_tool {

struct ProgressState {
    float fraction = 0;  // of the report consumed, as the library reports it
    unsigned pages = 0;  // pages written so far
    uint64_t reportBytes = 0;
    double elapsedSeconds = 0;
};

// Renders the bar to fit `width` columns (no line end; the caller redraws
// with a carriage return).
std::string RenderProgress(const ProgressState& state, unsigned width);

}  // namespace tabulon_tool
