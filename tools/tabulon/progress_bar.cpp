/*
 * Turns a snapshot of the conversion into one line of text: the figures are composed first, in a
 * fixed buffer, and the bar then gets the columns they leave. Nothing is kept between calls, so
 * all times come in with the state.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tabulon_tool {

double EstimateSecondsLeft(const ProgressState& s) {
    const double seconds = s.elapsedSeconds - s.firstPageSeconds;
    const double done = static_cast<double>(s.fraction) - s.firstPageFraction;
    if (s.firstPageSeconds <= 0 || seconds < 1.0 || done < 0.01) {
        return -1;
    }
    // From 10% at 2 s to 60% at 12 s: 0.4 still to do, times 10 s, over 0.5 done, gives 8 s.
    return std::max(0.0, (1.0 - s.fraction) * seconds / done);
}

std::string FormatDuration(double seconds) {
    // Rounded before the unit is chosen, so 59.6 gives "1m 00s", not "60s".
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total < 60) {
        std::snprintf(text, sizeof text, "%lds", total);
    } else if (total < 3600) {
        std::snprintf(text, sizeof text, "%ldm %02lds", total / 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ldh %02ldm", total / 3600, total / 60 % 60);
    }
    return text;
}

std::string RenderProgress(const ProgressState& s, unsigned width) {
    const double f = std::clamp(static_cast<double>(s.fraction), 0.0, 1.0);
    char tail[128];
    int n = std::snprintf(tail, sizeof tail, " %5.1f%%  %u %s", f * 100, s.pages,
                          s.pages == 1 ? "page" : "pages");
    auto add = [&](const std::string& text) {
        // snprintf returns the length it wanted, so after a cut `n` can pass the buffer's size;
        // later figures are then dropped.
        if (n >= 0 && static_cast<size_t>(n) < sizeof tail) {
            n +=
                std::snprintf(tail + n, sizeof tail - static_cast<size_t>(n), "  %s", text.c_str());
        }
    };
    if (s.finishing) {
        // What the tool can see of the library's last step: the time it
        // takes and, for an archive, how much of it is written.
        std::string what = s.zip ? "packing" : "delivering";
        if (s.archiveBytes > 0) {
            char bytes[32];
            std::snprintf(bytes, sizeof bytes, " %.1f MB written,",
                          static_cast<double>(s.archiveBytes) / 1e6);
            what += bytes;
        }
        add(what + " " + FormatDuration(s.finishingSeconds));
    } else {
        if (s.elapsedSeconds > 0) {
            char rate[32];
            std::snprintf(rate, sizeof rate, "%.1f MB/s",
                          f * static_cast<double>(s.reportBytes) / 1e6 / s.elapsedSeconds);
            add(rate);
        }
        const double left = EstimateSecondsLeft(s);
        if (left >= 0) {
            add(FormatDuration(left) + " left");
        }
    }
    const std::string text = tail;
    // The bar takes what the figures leave, between 10 and 40 columns.
    const int room = static_cast<int>(width) - static_cast<int>(text.size()) - 2;
    // With 30 characters of figures, width 80 leaves 48 and the bar takes 40; width 40 leaves 8,
    // too few, so the figures stand alone.
    const int barWidth = std::clamp(room, 0, 40);
    if (barWidth < 10) {
        return text.substr(0, std::min<size_t>(text.size(), width));
    }
    // Rounded to the nearest cell; `f` is at most 1, so the count of dots cannot go negative.
    const int filled = static_cast<int>(f * barWidth + 0.5);
    return "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]" + text;
}

}  // namespace tabulon_tool
