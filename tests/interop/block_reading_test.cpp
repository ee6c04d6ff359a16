// The block scanner's reading of a report against the reference's (the tag
// iterator over the line table): the same header, footer and reason for a
// report that lacks a part, and page after page the same row ranges, for
// every row and byte limit, on generated reports full of what the scan must
// get right.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "html/report_bytes.h"
#include "html/segmented_scan.h"
#include "interop/reading_answers.h"
#include "interop/report_reading.h"
#include "platform/fault_injection.h"
#include "report_scanner_fixture.h"

namespace tabulon_test::scanning {
namespace {

// Stretches of the segmented scans as given while one lives.
class StretchSetting {
  public:
    explicit StretchSetting(uint32_t bytes)
        : m_previous(tabulon::html::SegmentedScan::SetDefaultStretchBytes(bytes)) {}
    StretchSetting(const StretchSetting&) = delete;
    StretchSetting& operator=(const StretchSetting&) = delete;
    ~StretchSetting() { tabulon::html::SegmentedScan::SetDefaultStretchBytes(m_previous); }

  private:
    uint32_t m_previous;
};

// With the usual stretches, and with stretches so short that every report
// crosses many of their edges.
void ExpectSameReading(const std::string& bytes, int maxRows, int budget) {
    SourceFixture file(bytes);
    const CZtString path(file.path.c_str());
    const ReadingAnswers expected = AnswersOf(*OpenReferenceReading(path), maxRows, budget);
    // About 64 edges at least, however large the report.
    const auto shortStretch = static_cast<uint32_t>(std::max<size_t>(300, bytes.size() / 64));
    for (const uint32_t stretch : {tabulon::html::SegmentedScan::kStretchBytes, shortStretch}) {
        SCOPED_TRACE("stretches of " + std::to_string(stretch));
        StretchSetting setting(stretch);
        const ReadingAnswers found = AnswersOf(*OpenBlockReading(path), maxRows, budget);
        ASSERT_EQ(found.captured, expected.captured);
        ASSERT_EQ(found.missing, expected.missing);
        ASSERT_EQ(found.header, expected.header);
        ASSERT_EQ(found.footer, expected.footer);
        ASSERT_EQ(found.pages, expected.pages);
    }
}

TEST(BlockReading, AgreesWithTheReferenceOnGeneratedReports) {
    std::mt19937 random(2027);
    const int kMaxRows[] = {-1, 0, 1, 2, 3, 1000};
    const int kBudgets[] = {-1, 0, 40, 120, 400, 1 << 30};
    for (int round = 0; round < 1500; ++round) {
        const std::string bytes = RandomMatrixReport(random, true);
        const int maxRows = kMaxRows[round % 6];
        const int budget = kBudgets[(round / 6) % 6];
        SCOPED_TRACE("round " + std::to_string(round) + " maxRows " + std::to_string(maxRows) +
                     " budget " + std::to_string(budget));
        ExpectSameReading(bytes, maxRows, budget);
        if (HasFatalFailure()) {
            ADD_FAILURE() << bytes;
            return;
        }
    }
}

// Reports of many rows on lines, with a first cell far ahead now and then
// (rows without cells), a group larger than a page, and a table body that
// ends far down: what the page cut and the skimming search meet in real ones.
TEST(BlockReading, AgreesWithTheReferenceOnLargeReports) {
    std::mt19937 random(5);
    for (int round = 0; round < 6; ++round) {
        std::string text = kReportHead + "\n";
        for (int k = 0; k < 20000; ++k) {
            const int rows = 1 + static_cast<int>(random() % 3);
            text += Group("g" + std::to_string(k), rows) + (k % 7 == 0 ? "\r\n" : "\n");
            if (round % 2 == 1 && k % 5000 == 0) {
                for (int j = 0; j < 6000; ++j) {
                    text += "<tr></tr>\n";  // the next first cell lies thousands of tags ahead
                }
            }
            if (round == 4 && k == 10000) {
                text += "<!-- <tbody> </tbody> -->\n" + std::string(300000, 'c') + "\n";
            }
        }
        text += kReportTail + std::string(round * 1000, ' ') + "\n";
        for (const auto& [maxRows, budget] :
             std::vector<std::pair<int, int>>{{1000, 1 << 20}, {1, 0}, {7, 900}}) {
            SCOPED_TRACE("round " + std::to_string(round) + " maxRows " + std::to_string(maxRows));
            ExpectSameReading(text, maxRows, budget);
        }
    }
}

// Worker threads that cannot be started: the reading goes on without each of
// them in turn (the scans' and the page cut's), with the same answers.
TEST(BlockReading, AgreesWithTheReferenceWhenAWorkerCannotStart) {
    std::string text = kReportHead + "\n";
    for (int k = 0; k < 6000; ++k) {
        text += Group("g" + std::to_string(k), 1 + k % 3) + "\n";
    }
    text += kReportTail;
    SourceFixture file(text);
    const CZtString path(file.path.c_str());
    StretchSetting setting(8192);
    const ReadingAnswers expected = AnswersOf(*OpenReferenceReading(path), 20, 4000);
    ASSERT_GT(expected.pages.size(), 100u);
    for (int nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE("thread start " + std::to_string(nth) + " fails");
        platform::ScopedFault fault(platform::FaultOperation::kStartThread, nth, EAGAIN);
        EXPECT_TRUE(AnswersOf(*OpenBlockReading(path), 20, 4000) == expected);
    }
}

}  // namespace
}  // namespace tabulon_test::scanning
