#include "progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace tabulon_tool {

std::string RenderProgress(const ProgressState& s, unsigned width) {
    double f = std::clamp(static_cast<double>(s.fraction), 0.0, 1.0);
    double mb = f * static_cast<double>(s.reportBytes) / 1e6;
    double rate = s.elapsedSeconds > 0 ? mb / s.elapsedSeconds : 0;
    char tail[96];
    if (f > 0 && s.elapsedSeconds > 0) {
        double left = s.elapsedSeconds * (1 - f) / f;
        std::snprintf(tail, sizeof tail, " %5.1f%%  %u pages  %.1f MB/s  %.0fs left", f * 100,
                      s.pages, rate, left);
    } else {
        std::snprintf(tail, sizeof tail, " %5.1f%%  %u pages", f * 100, s.pages);
    }
    std::string text = tail;
    // The bar takes what the figures leave, between 10 and 40 columns.
    int room = static_cast<int>(width) - static_cast<int>(text.size()) - 3;
    int barWidth = std::clamp(room, 0, 40);
    if (barWidth < 10) {
        return text.substr(0, std::min<size_t>(text.size(), width));
    }
    int filled = static_cast<int>(f * barWidth + 0.5);
    return "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]" + text;
}

}  // namespace tabulon_tool
