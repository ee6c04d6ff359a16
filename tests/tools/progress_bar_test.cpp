// What the progress bar shows: no time left before it means something, long
// times in hours and minutes, the finishing phase; and how far a cancelled
// run got, read back from its index.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "delivered_rows.h"
#include "progress_bar.h"
#include "support/temp_dir.h"

namespace {

using tabulon_tool::EstimateSecondsLeft;
using tabulon_tool::FormatDuration;
using tabulon_tool::ProgressState;
using tabulon_tool::RenderProgress;

// Checks the progress display as plain functions of state and clock values, so no test waits or
// needs a terminal. The helper here fills a state in the cutting phase with a fixed 12 pages and
// 500,000,000 report bytes, leaving fraction and times to the caller; the bar tests pass it to the
// estimate and to the rendered line, which must agree. The last test is separate: it writes small
// index files into a temporary directory and reads the final row number back from them.
ProgressState Cutting(float fraction, double elapsed, double firstPageAt, float firstFraction) {
    ProgressState s;
    s.fraction = fraction;
    s.pages = 12;
    s.reportBytes = 500'000'000;
    s.elapsedSeconds = elapsed;
    s.firstPageSeconds = firstPageAt;
    s.firstPageFraction = firstFraction;
    return s;
}

// Worked through for the fourth case: 0.021 - 0.001 = 0.02 of the report in 5 - 3 = 2 s is 0.01 a
// second, and the remaining 0.979 takes 97.9 s. Counting the 3 s scan as well would make the pace
// far too slow.
TEST(ProgressBar, TheTimeLeftComesFromThePaceSinceTheFirstPage) {
    // A first scan of 3 s, then 1 % of the report a second.
    struct Case {
        ProgressState state;
        double expected;  // negative: not shown yet
    };
    const Case cases[] = {
        {Cutting(0.001f, 3.0, 3.0, 0.001f), -1},  // the first page itself
        {Cutting(0.006f, 3.5, 3.0, 0.001f), -1},  // half a second of pages
        {Cutting(0.005f, 4.5, 3.0, 0.001f), -1},  // not a hundredth of the report yet
        {Cutting(0.021f, 5.0, 3.0, 0.001f), 97.9}, {Cutting(0.501f, 53.0, 3.0, 0.001f), 49.9},
        {Cutting(1.02f, 103.0, 3.0, 0.001f), 0},  // the last value may pass 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.fraction);
        const double left = EstimateSecondsLeft(c.state);
        if (c.expected < 0) {
            EXPECT_LT(left, 0);
            EXPECT_EQ(RenderProgress(c.state, 100).find(" left"), std::string::npos);
        } else {
            EXPECT_NEAR(left, c.expected, 0.1);
            // The text is built from the computed value, not from the expected one, so the 0.1
            // tolerance above cannot make the two strings differ.
            EXPECT_NE(RenderProgress(c.state, 100).find(FormatDuration(left) + " left"),
                      std::string::npos);
        }
    }
}

TEST(ProgressBar, DurationsInSecondsMinutesAndHours) {
    EXPECT_EQ(FormatDuration(0), "0s");
    EXPECT_EQ(FormatDuration(59.4), "59s");
    // Rounding comes before the split into units: 59.6 becomes 60 and carries into the minute, not
    // "60s".
    EXPECT_EQ(FormatDuration(59.6), "1m 00s");
    EXPECT_EQ(FormatDuration(725), "12m 05s");
    // From an hour up the seconds are dropped, here 20 of them.
    EXPECT_EQ(FormatDuration(3600 + 2 * 60 + 20), "1h 02m");
    EXPECT_EQ(FormatDuration(27 * 3600), "27h 00m");
}

TEST(ProgressBar, TheBarFitsItsWidthAndShowsTheFinishingPhase) {
    ProgressState s = Cutting(0.5f, 10, 1, 0.01f);
    const std::string line = RenderProgress(s, 79);
    EXPECT_LE(line.size(), 79u);
    // Half of 40 cells is 20 marks. The rate covers the whole elapsed time, first scan included:
    // 0.5 * 500 MB / 10 s = 25.0 MB/s.
    EXPECT_EQ(
        line.rfind("[####################....................]  50.0%  12 pages  25.0 MB/s", 0), 0u)
        << line;
    EXPECT_LE(RenderProgress(s, 30).size(), 30u);

    s.fraction = 0.999f;
    // Nine seconds of pages would be enough for an estimate, so it is this flag that must keep "
    // left" out.
    s.finishing = true;
    s.zip = true;
    s.finishingSeconds = 75;
    s.archiveBytes = 123'456'789;
    const std::string packing = RenderProgress(s, 100);
    EXPECT_NE(packing.find("packing 123.5 MB written, 1m 15s"), std::string::npos) << packing;
    EXPECT_EQ(packing.find(" left"), std::string::npos);
    s.zip = false;
    s.archiveBytes = 0;
    EXPECT_NE(RenderProgress(s, 100).find("delivering 1m 15s"), std::string::npos);
}

TEST(ProgressBar, RedrawsAreAtMostTenASecond) {
    EXPECT_TRUE(tabulon_tool::RedrawDue(-1, 0));
    EXPECT_FALSE(tabulon_tool::RedrawDue(5.0, 5.05));
    // In doubles 5.1 - 5.0 falls just short of 0.1, so a bare test of the difference against 0.1
    // would fail here.
    EXPECT_TRUE(tabulon_tool::RedrawDue(5.0, 5.1));
}

TEST(DeliveredRows, TheLastLinkOfTheIndexSaysHowFarTheResultGoes) {
    tabulon_test::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "R");
    // The heading holds a row range too, as a report's name may; 77 must come from the last link.
    tabulon_test::WriteFile(dir / "R/index.html",
                            "<h1>Rows 1-9 Conversion Index</h1>\n"
                            "<a href=\"R\\R(1-40).html\">Rows 1-40</a>\n<br/>\n"
                            "<a href=\"R\\R(41-77).html\">Rows 41-77</a>\n<br/>\n</body>\n");
    EXPECT_EQ(tabulon_tool::LastDeliveredRow(dir.Path() / "R", false), 77u);
    tabulon_test::WriteFile(dir / "R/index.html", "<h1>R Conversion Index</h1>\n</body>\n");
    EXPECT_EQ(tabulon_tool::LastDeliveredRow(dir.Path() / "R", false), std::nullopt);
    EXPECT_EQ(tabulon_tool::LastDeliveredRow(dir.Path() / "missing", false), std::nullopt);
    EXPECT_EQ(tabulon_tool::LastDeliveredRow(dir.Path() / "R" / "index.html", true), std::nullopt);
}

}  // namespace
