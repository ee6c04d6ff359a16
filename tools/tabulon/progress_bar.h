// The one-line progress display of the tabulon tool: what it shows, and when
// it is worth drawing again.
#pragma once

#include <cstdint>
#include <string>

namespace tabulon_tool {

struct ProgressState {
    float fraction = 0;  // of the report consumed, as the library reports it
    unsigned pages = 0;  // pages written so far
    uint64_t reportBytes = 0;
    double elapsedSeconds = 0;    // since the conversion began
    double firstPageSeconds = 0;  // when the first page came (0: none yet)
    float firstPageFraction = 0;  // and how far the report was consumed then
    // Finishing: no page came for a while after the last one, the library
    // packs the archive or delivers the directory.
    bool finishing = false;
    bool zip = false;
    double finishingSeconds = 0;  // since the last page
    uint64_t archiveBytes = 0;    // written to the hidden archive so far (0: not seen)
};

// Renders the bar to fit `width` columns (no line end; the caller redraws
// with a carriage return). The time left is given only once it means
// something (see EstimateSecondsLeft).
std::string RenderProgress(const ProgressState& state, unsigned width);

// The time left from the pace since the first page (the first scan of the
// report comes before it and says nothing about the pages); negative until
// that pace rests on at least a second and a hundredth of the report.
double EstimateSecondsLeft(const ProgressState& state);

// "7s", "12m 05s", "1h 02m".
std::string FormatDuration(double seconds);

// At most ten redraws a second: whether one at `now` (seconds, any clock)
// is due after one at `last` (negative: none yet).
inline bool RedrawDue(double last, double now) {
    return last < 0 || now - last >= 0.1 - 1e-9;
}

}  // namespace tabulon_tool
