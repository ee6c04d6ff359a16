// What a reading of a report answers, written out so that two readings can
// be compared: whether the header and footer were captured, the reason when
// not, both pieces, and every page's row range up to the last answer.
#pragma once

#include <string>
#include <vector>

#include "interop/report_reading.h"
#include "text/zt_string.h"

namespace tabulon_test {

struct ReadingAnswers {
    bool captured = false;
    std::string missing;
    std::string header;
    std::string footer;
    std::vector<std::string> pages;  // "count from-to", ending with the last answer

    bool operator==(const ReadingAnswers&) const = default;
};

// Capture, then NextPage with the given limits until 0 or less (at most
// `pageLimit` pages, so that a reading that never ends cannot hang a test).
inline ReadingAnswers AnswersOf(tabulon::interop::ReportReading& reading, int maxRows, int budget,
                                int pageLimit = 1 << 20) {
    ReadingAnswers answers;
    CZtString header;
    CZtString footer;
    const char* missing = nullptr;
    answers.captured = reading.Capture(header, footer, &missing);
    answers.missing = missing != nullptr ? missing : "";
    answers.header.assign(header.GetText(), header.GetLength());
    answers.footer.assign(footer.GetText(), footer.GetLength());
    for (int page = 0; answers.captured && page < pageLimit; ++page) {
        unsigned from = 0;
        unsigned to = 0;
        const int count = reading.NextPage(maxRows, budget, from, to);
        answers.pages.push_back(
            std::to_string(count) +
            (count > 0 ? " " + std::to_string(from) + "-" + std::to_string(to) : std::string()));
        if (count <= 0) {
            break;
        }
    }
    return answers;
}

}  // namespace tabulon_test
