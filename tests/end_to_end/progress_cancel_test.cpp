// Progress after every page, cancelling from the callback and from other
// threads, and a second conversion started while one runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "conversion_env.h"
#include "delivered_tree.h"
#include "report_fixture.h"
#include "zip_reader.h"

namespace e2e {
namespace {

// The callback has no user argument, so its record is global.
struct ProgressLog {
    std::vector<float> values;
    // The default 0 never matches, because Record appends before it compares and the count is then
    // at least 1, so an untouched log cancels nothing.
    int cancelOnPage = 0;
    int cancelCalls = 1;
    std::vector<int> cancelResults;
};
ProgressLog g_log;

// Appends the fraction first, so the length of `values` is the 1-based number of the page just
// reported. With cancelOnPage 3 and cancelCalls 4, the third call raises four cancels in a row and
// keeps each result for the test to check.
void Record(float fraction) {
    g_log.values.push_back(fraction);
    if (static_cast<int>(g_log.values.size()) == g_log.cancelOnPage) {
        for (int i = 0; i < g_log.cancelCalls; ++i) {
            g_log.cancelResults.push_back(CancelConversionAsync());
        }
    }
}

class Progress : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        // The log is global and outlives a test, so a cancelOnPage left behind would cut short the
        // conversions of the next one.
        g_log = ProgressLog{};
    }
};

// The fraction after each page: (header + 1) + (footer + 1) + the sum of
// (rows + 1) over the pages so far, divided by the file size, both counts
// rounded to single precision and divided there.
std::vector<float> ExpectedFractions(const ReportPieces& report, const RowRanges& pages) {
    // Text() also counts the gap and the tail, so the last fraction stays below 1. In the sales
    // report these take 16 bytes and the added ones make up for 3 of them: the sum ends 13 bytes
    // short of the size, whether there are five pages, three or one.
    const uint32_t size = static_cast<uint32_t>(report.Text().size());
    uint32_t consumed = static_cast<uint32_t>(report.header.size() + 1 + report.footer.size() + 1);
    std::vector<float> fractions;
    for (const auto& [first, last] : pages) {
        consumed += static_cast<uint32_t>(report.Rows(first, last).size() + 1);
        // The test compares the floats for equality, so each count must be rounded before the
        // division; dividing as doubles and rounding once could differ in the last bit.
        fractions.push_back(static_cast<float>(static_cast<double>(consumed)) /
                            static_cast<float>(static_cast<double>(size)));
    }
    return fractions;
}

TEST_F(Progress, IsReportedOncePerPageWithTheConsumedFraction) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const std::vector<std::pair<int32_t, RowRanges>> cases = {
        {1, Singles(5)}, {2, {{1, 2}, {3, 4}, {5, 5}}}, {INT32_MAX, {{1, 5}}}};
    int n = 0;
    for (const auto& [maxRows, pages] : cases) {
        SCOPED_TRACE(maxRows);
        g_log = ProgressLog{};
        const fs::path out = Out() / std::to_string(++n);
        fs::create_directory(out);
        ConvertArgs args(input, "P", out.string());
        args.maxRowsPerPage = maxRows;
        args.progress = Record;
        ASSERT_EQ(Convert(args), ConvertSuccess);
        EXPECT_EQ(g_log.values, ExpectedFractions(report, pages));
        for (size_t i = 1; i < g_log.values.size(); ++i) {
            EXPECT_LE(g_log.values[i - 1], g_log.values[i]);
        }
    }
}

TEST_F(Progress, CancelFromTheCallbackFinishesWithThePagesWritten) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    struct Case {
        int cancelOnPage;
        int cancelCalls;
        unsigned pagesExpected;
        bool zip;
    };
    // Cancelling on page 3 of 5 keeps three pages, whether asked once or four times. On page 5
    // every page is already written and the cancel takes nothing away. The last case repeats the
    // first with an archive as output.
    const Case cases[] = {
        {3, 1, 3, false}, {3, 4, 3, false}, {1, 1, 1, false}, {5, 1, 5, false}, {3, 1, 3, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cancel on page " << c.cancelOnPage << ", "
                                        << c.cancelCalls << " calls, zip " << c.zip);
        g_log = ProgressLog{};
        g_log.cancelOnPage = c.cancelOnPage;
        g_log.cancelCalls = c.cancelCalls;
        const fs::path out = Out() / std::to_string(++n);
        fs::create_directory(out);
        ConvertArgs args(input, "P", out.string());
        args.maxRowsPerPage = 1;
        args.progress = Record;
        if (c.zip) {
            args.zip = true;
            args.output = (out / "p.zip").string();
        }
        // A cancelled conversion still returns ConvertSuccess; the length of the log shows that no
        // page followed the cancelling one.
        ASSERT_EQ(Convert(args), ConvertSuccess);
        EXPECT_EQ(g_log.values.size(), c.pagesExpected);
        for (int result : g_log.cancelResults) {
            EXPECT_NE(result, 0);
        }
        const auto expected = ExpectedTree("P", "P", "P", report, Singles(c.pagesExpected));
        if (!c.zip) {
            EXPECT_EQ(ReadTree(out), expected);
        } else {
            // The pages cut before the cancel and their index, as entries.
            EXPECT_EQ(EntryNames(out), std::vector<std::string>{"p.zip"});
            std::vector<ZipEntry> entries;
            std::string error;
            ASSERT_TRUE(ReadZip((out / "p.zip").string(), &entries, &error)) << error;
            std::map<std::string, std::string> got;
            for (const ZipEntry& entry : entries) {
                got[entry.name] = entry.data;
            }
            std::map<std::string, std::string> want;
            for (const auto& [path, bytes] : expected) {
                // Keys that end in '/' are directories, which have no entry of their own in the
                // archive.
                if (path.back() != '/') {
                    // Dropping two characters fits only while the delivered name is one letter
                    // long: "P/P/x" becomes "P/x" here and "P\x" after the replacement.
                    std::string name = path.substr(2);  // below the delivered "P/"
                    std::replace(name.begin(), name.end(), '/', '\\');
                    want[name] = bytes;
                }
            }
            EXPECT_EQ(got, want);
        }
        ExpectNoStaging();
    }
}

// Both calls return nonzero although there is nothing to stop, and the request is not kept: the
// conversion that follows must still deliver all five pages.
TEST_F(Progress, CancelWithNothingRunningIsLost) {
    EXPECT_NE(CancelConversionAsync(), 0);
    EXPECT_NE(CancelConversionAsync(), 0);
    const ReportPieces report = MakeSalesReport();
    ConvertArgs args(WriteReport("r.html", report.Text()), "P", Out().string());
    args.maxRowsPerPage = 1;
    args.progress = Record;
    ASSERT_EQ(Convert(args), ConvertSuccess);
    EXPECT_EQ(g_log.values.size(), 5u);
    EXPECT_EQ(ReadTree(Out()), ExpectedTree("P", "P", "P", report, Singles(5)));
}

// While the first conversion sits in its callback after page 1, a second one
// is started on another thread; it must wait, and the cancel raised next
// belongs to the first alone.
std::atomic<bool> g_secondStarted{false};
// Global because the callback starts the thread and the test joins it. The callback must not join:
// the second conversion waits for the first, which cannot go on until the callback returns.
std::thread g_second;
int g_secondResult = -1;
ConvertArgs g_secondArgs;

void StartSecondThenCancel(float fraction) {
    Record(fraction);
    if (g_log.values.size() == 1) {
        g_second = std::thread([] {
            g_secondStarted = true;
            g_secondResult = Convert(g_secondArgs);
        });
        // The flag is raised just before Convert is called, so it proves that the thread runs, not
        // that its conversion is already waiting. The sleep below covers that remaining step.
        while (!g_secondStarted.load()) {
            std::this_thread::yield();
        }
        // Give the second call time to reach the registry.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CancelConversionAsync();
    }
}

TEST_F(Progress, ASecondConversionWaitsAndIsNotCancelledWithTheFirst) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    fs::create_directory(Out() / "a");
    fs::create_directory(Out() / "b");
    g_secondArgs = ConvertArgs(input, "B", (Out() / "b").string());
    g_secondArgs.maxRowsPerPage = 1;
    ConvertArgs first(input, "A", (Out() / "a").string());
    first.maxRowsPerPage = 1;
    first.progress = StartSecondThenCancel;
    EXPECT_EQ(Convert(first), ConvertSuccess);
    ASSERT_TRUE(g_second.joinable());
    g_second.join();
    EXPECT_EQ(g_secondResult, ConvertSuccess);
    // One page under A shows that the cancel reached the first conversion, five under B that it
    // did not carry over to the second.
    EXPECT_EQ(ReadTree(Out() / "a"), ExpectedTree("A", "A", "A", report, Singles(1)));
    EXPECT_EQ(ReadTree(Out() / "b"), ExpectedTree("B", "B", "B", report, Singles(5)));
    ExpectNoStaging();
}

// A conversion started from inside a running one's callback cannot wait for
// it (same thread), so it is refused and the running one goes on unharmed.
ConvertArgs g_nestedArgs;
int g_nestedResult = -1;

void ConvertFromTheCallback(float fraction) {
    Record(fraction);
    if (g_log.values.size() == 2) {
        // By page 2 the outer conversion has pages behind it and three still to come, so harm done
        // by the nested call would show in either.
        g_nestedResult = Convert(g_nestedArgs);
    }
}

TEST_F(Progress, AConversionFromInsideTheCallbackIsRefused) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    fs::create_directory(Out() / "outer");
    fs::create_directory(Out() / "nested");
    g_nestedArgs = ConvertArgs(input, "Nested", (Out() / "nested").string());
    ConvertArgs outer(input, "Outer", (Out() / "outer").string());
    outer.maxRowsPerPage = 1;
    outer.progress = ConvertFromTheCallback;
    EXPECT_EQ(Convert(outer), ConvertSuccess);
    // The refusal comes back as ConvertOutputError. The checks below show that the outer run
    // reached its last page and that nothing was delivered for the nested one.
    EXPECT_EQ(g_nestedResult, ConvertOutputError);
    EXPECT_EQ(g_log.values.size(), 5u);
    EXPECT_EQ(ReadTree(Out() / "outer"),
              ExpectedTree("Outer", "Outer", "Outer", report, Singles(5)));
    EXPECT_EQ(EntryNames(Out() / "nested"), std::vector<std::string>{});
    ExpectNoStaging();
}

}  // namespace
}  // namespace e2e
