// The main loop: page budget, paging by both limits, progress values,
// cancel points, and the result and cleanup of each failure.
#include "interop/conversion_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "conversion_fixture.h"
#include "interop/archive_output.h"
#include "platform/fault_injection.h"

namespace tabulon_test {
namespace {

TEST(PageBudget, NeverWrapsAndCountsEachPieceOneLonger) {
    struct Case {
        int32_t maxPageBytes;
        uint32_t header, footer;
        int32_t budget;
    };
    const Case cases[] = {
        {100, 10, 20, 68},
        {32, 10, 20, 0},  // header + footer + 2: no room beyond one group
        {0, 0, 0, -2},
        {INT32_MAX, 0, 0, INT32_MAX - 2},
        {INT32_MAX, 100, 50, INT32_MAX - 152},
        {INT32_MIN, 0, 0, INT32_MIN},  // would wrap to a huge budget
        {INT32_MIN, 10, 20, INT32_MIN},
        {-5, UINT32_MAX, UINT32_MAX, INT32_MIN},
        {INT32_MAX, UINT32_MAX, 0, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputePageBudget(c.maxPageBytes, c.header, c.footer), c.budget)
            << c.maxPageBytes << " " << c.header << " " << c.footer;
    }
}

TEST(ProgressFraction, DividesInSinglePrecision) {
    // 16777219 is not a float: it becomes 16777220 before the division, so
    // the result differs from the double quotient rounded once.
    EXPECT_EQ(ProgressFraction(16777169u, 16777219u), 0x1.ffff9ap-1f);
    EXPECT_NE(ProgressFraction(16777169u, 16777219u), static_cast<float>(16777169.0 / 16777219.0));
    EXPECT_EQ(ProgressFraction(1, 3), 0x1.555556p-2f);
    // Not clamped: the +1s can carry it past 1.
    EXPECT_GT(ProgressFraction(102, 100), 1.0f);
}

using DriverTest = ConversionTest;

TEST_F(DriverTest, PagesFollowBothLimits) {
    const int groups = 7;
    const std::string report = WriteReport(groups);
    const int32_t pieces = static_cast<int32_t>(HeaderOf().size() + FooterOf().size() + 2);
    const int32_t group = static_cast<int32_t>(RowGroup(1).size());  // all the same length
    ASSERT_EQ(RowGroup(7).size(), RowGroup(1).size());
    struct Case {
        int32_t maxPageBytes, maxRows;
        std::vector<std::pair<int, int>> pages;
    };
    const std::vector<std::pair<int, int>> single = {{1, 1}, {2, 2}, {3, 3}, {4, 4},
                                                     {5, 5}, {6, 6}, {7, 7}};
    const Case cases[] = {
        {INT32_MIN, INT32_MAX, single},
        {-1, INT32_MAX, single},
        {pieces, INT32_MAX, single},
        {pieces + 2 * group - 1, INT32_MAX, single},  // two groups need 2 * group + 1
        {pieces + 2 * group, INT32_MAX, {{1, 2}, {3, 4}, {5, 6}, {7, 7}}},
        {INT32_MAX, INT32_MAX, {{1, 7}}},
        {INT32_MAX, 3, {{1, 3}, {4, 6}, {7, 7}}},
        {INT32_MAX, 0, single},
        {INT32_MAX, INT32_MIN, single},
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string name = "T" + std::to_string(++run);
        ASSERT_EQ(Convert(report, name, c.maxPageBytes, c.maxRows), ConvertSuccess) << name;
        std::set<std::string> expected;
        for (auto [first, last] : c.pages) {
            expected.insert(name + "(" + std::to_string(first) + "-" + std::to_string(last) +
                            ").html");
            const std::string page = OutputDir() + "/" + name + "/" + name + "/" + name + "(" +
                                     std::to_string(first) + "-" + std::to_string(last) + ").html";
            const std::string bytes = ReadFile(page);
            EXPECT_EQ(bytes, HeaderOf() + RowsOf(first, last) + FooterOf()) << page;
            if (last > first) {
                EXPECT_LE(static_cast<int64_t>(bytes.size()), int64_t{c.maxPageBytes} - 1);
            }
        }
        EXPECT_EQ(DeliveredPages(name), expected) << name;
        EXPECT_TRUE(Entries(StagingArea()).empty());
    }
}

std::vector<float> g_progress;
int g_cancelAfter = 0;
void Record(float fraction) {
    g_progress.push_back(fraction);
    if (g_cancelAfter != 0 && static_cast<int>(g_progress.size()) >= g_cancelAfter) {
        // Every call from here on: several requests act as one.
        EXPECT_NE(tabulon::interop::CancelConversionAsync(), 0);
    }
}

TEST_F(DriverTest, ProgressOncePerPageWithTheConsumedCount) {
    const std::string report = WriteReport(10);
    const uint32_t size = static_cast<uint32_t>(MakeReport(10).size());
    g_progress.clear();
    g_cancelAfter = 0;
    ASSERT_EQ(Convert(report, "P", INT32_MAX, 3, Record), ConvertSuccess);

    // Pages 1-3, 4-6, 7-9, 10-10; every piece counts its length plus one.
    uint32_t consumed = static_cast<uint32_t>(HeaderOf().size() + 1 + FooterOf().size() + 1);
    std::vector<float> expected;
    for (auto [first, last] : {std::pair{1, 3}, {4, 6}, {7, 9}, {10, 10}}) {
        consumed += static_cast<uint32_t>(RowsOf(first, last).size() + 1);
        expected.push_back(static_cast<float>(consumed) / static_cast<float>(size));
    }
    EXPECT_EQ(g_progress, expected);
    for (size_t i = 1; i < g_progress.size(); ++i) {
        EXPECT_LE(g_progress[i - 1], g_progress[i]);
    }
    // Not clamped: the +1s outweigh the uncounted line ends between pages.
    EXPECT_GT(g_progress.back(), 1.0f);
}

TEST_F(DriverTest, CancelFromTheCallbackFinishesWithThePagesSoFar) {
    const std::string report = WriteReport(10);
    g_progress.clear();
    g_cancelAfter = 3;
    EXPECT_EQ(Convert(report, "C", INT32_MAX, 1, Record), ConvertSuccess);
    g_cancelAfter = 0;
    EXPECT_EQ(g_progress.size(), 3u);
    EXPECT_EQ(DeliveredPages("C"),
              (std::set<std::string>{"C(1-1).html", "C(2-2).html", "C(3-3).html"}));
    const std::string index = ReadFile(OutputDir() + "/C/index.html");
    EXPECT_NE(index.find(">Rows 3-3</a>"), std::string::npos);
    EXPECT_EQ(index.find(">Rows 4-4</a>"), std::string::npos);
    EXPECT_TRUE(Entries(StagingArea()).empty());

    // The request died with its conversion: the next one runs to the end.
    g_progress.clear();
    EXPECT_EQ(Convert(report, "D", INT32_MAX, 1, Record), ConvertSuccess);
    EXPECT_EQ(g_progress.size(), 10u);
}

TEST_F(DriverTest, InputFailuresGiveOneAndLeaveNothing) {
    const std::string heading =
        "<html><body><table id=\"maintable\"><tbody>\n<tr><td "
        "class=\"columnHeading\">H</td></tr>\n";
    const std::pair<const char*, std::string> cases[] = {
        {"no main table",
         "<html><body><table id=\"other\"><tbody><tr><td class=\"columnHeading\">"
         "H</td></tr></tbody></table></body></html>"},
        {"no heading row",
         "<html><body><table id=\"maintable\"><tbody><tr><td rowspan=\"1\">a"
         "</td></tr></tbody></table></body></html>"},
        {"no table body",
         "<html><body><table id=\"maintable\"><tr><td class=\"columnHeading\">"
         "H</td></tr><tr><td rowspan=\"1\">a</td></tr></table></body></html>"},
        {"no row group", heading + "</tbody></table></body></html>"},
        {"group without rowspan", heading + "<tr><td>a</td></tr></tbody></table></body></html>"},
        {"empty file", ""},
    };
    for (const auto& [what, text] : cases) {
        WriteFile(Path("bad.html"), text);
        EXPECT_EQ(Convert(Path("bad.html"), "N", INT32_MAX, INT32_MAX), ConvertInputError) << what;
        EXPECT_TRUE(Entries(StagingArea()).empty()) << what;
        EXPECT_TRUE(Entries(OutputDir()).empty()) << what;
    }
    EXPECT_EQ(Convert(Path("missing.html"), "N", INT32_MAX, INT32_MAX), ConvertInputError);
}

TEST_F(DriverTest, ReportOfFourGibibytesIsRefusedAtOnce) {
    const std::string big = Path("big.html");
    WriteFile(big, MakeReport(3));  // a readable start, then a hole up to 4 GiB
    const int fd = ::open(big.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, static_cast<off_t>(kFirstUnaddressableReportSize)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse file of 4 GiB here, errno " << errno;
    }
    ::close(fd);
    EXPECT_EQ(Convert(big, "B", INT32_MAX, INT32_MAX), ConvertInputError);
    EXPECT_TRUE(Entries(StagingArea()).empty());
    EXPECT_TRUE(Entries(OutputDir()).empty());
}

TEST_F(DriverTest, OutputFailuresGiveTwoAndLeaveNothing) {
    const std::string report = WriteReport(4);
    const std::string extra = Path("extra.css");
    struct Case {
        const char* what;
        platform::FaultOperation operation;
        int nth;
        bool withExtra;
    };
    const Case cases[] = {
        // Page 2's first write (three writes a page).
        {"page write", platform::FaultOperation::kWrite, 4, false},
        {"staging directory", platform::FaultOperation::kMakeDirectory, 1, false},
        {"page directory", platform::FaultOperation::kMakeDirectory, 2, false},
        {"delivery", platform::FaultOperation::kRename, 1, false},
        // The extra file's move succeeds, the delivery fails: it comes back.
        {"delivery after the extra file", platform::FaultOperation::kRename, 2, true},
    };
    for (const Case& c : cases) {
        WriteFile(extra, "body{}");
        int result;
        {
            platform::ScopedFault fault(c.operation, c.nth, EIO);
            result =
                Convert(report, "O", INT32_MAX, 1, nullptr,
                        c.withExtra ? std::vector<std::string>{extra} : std::vector<std::string>{});
        }
        EXPECT_EQ(result, ConvertOutputError) << c.what;
        EXPECT_TRUE(Entries(StagingArea()).empty()) << c.what;
        EXPECT_TRUE(Entries(OutputDir()).empty()) << c.what;
        EXPECT_EQ(ReadFile(extra), "body{}") << c.what;
    }

    // An extra file that does not exist: the index was written, nothing is
    // delivered.
    EXPECT_EQ(Convert(report, "O", INT32_MAX, 1, nullptr, {Path("absent.css")}),
              ConvertOutputError);
    EXPECT_TRUE(Entries(StagingArea()).empty());
    EXPECT_TRUE(Entries(OutputDir()).empty());
}

// A disk that fills up at any write of a conversion, through the platform's
// fault hook, so that every step meets it on every system: page writing,
// index writing, the extra file's way, packing, and copying the result to
// another file system. Each failing write gives 2 and leaves nothing; the
// sweep ends at the first write number the conversion no longer reaches.
TEST_F(DriverTest, ADiskThatFillsUpAtAnyWriteGivesTwoAndLeavesNothing) {
    const std::string report = WriteReport(6);
    const std::string extra = Path("extra.css");
    struct Mode {
        const char* what;
        bool zip;
        bool acrossFileSystems;  // the delivery's rename fails with EXDEV
        bool staged;             // zip mode packs a staging directory
        int leastWrites;         // what the sweep must at least meet
    };
    // Zip mode gathers the archive's writes: a small one is written once.
    const Mode modes[] = {{"directory", false, false, false, 4},
                          {"directory across file systems", false, true, false, 4},
                          {"zip", true, false, false, 1},
                          {"zip through staging", true, false, true, 4}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.what);
        SetZipThroughStaging(mode.staged);
        const std::u16string in = ToU16(report), name = u"O",
                             out = ToU16(mode.zip ? OutputDir() + "/o.zip" : OutputDir()),
                             extraPath = ToU16(extra);
        const char16_t* extras[] = {extraPath.c_str()};
        int failingWrites = 0;
        for (int nth = 1; nth < 1000; ++nth) {
            WriteFile(extra, "body{}");
            int result;
            {
                platform::ScopedFault full(platform::FaultOperation::kWrite, nth, ENOSPC);
                if (mode.acrossFileSystems) {
                    // The extra file's move is the first rename, the delivery the second.
                    platform::InjectFault(platform::FaultOperation::kRename, 2, EXDEV);
                }
                result =
                    tabulon::interop::ConvertReport(in.c_str(), name.c_str(), out.c_str(),
                                                    INT32_MAX, 2, mode.zip, extras, 1, nullptr);
            }
            EXPECT_TRUE(Entries(StagingArea()).empty()) << nth;
            if (result == ConvertSuccess) {
                break;  // the nth write is beyond the conversion's last
            }
            ++failingWrites;
            EXPECT_EQ(result, ConvertOutputError) << nth;
            EXPECT_TRUE(Entries(OutputDir()).empty()) << nth;
            EXPECT_EQ(ReadFile(extra), "body{}") << nth;
            std::filesystem::remove_all(OutputDir());
            std::filesystem::create_directory(OutputDir());
        }
        SetZipThroughStaging(false);
        EXPECT_GE(failingWrites, mode.leastWrites);
        std::printf("%s: %d failing writes, each answered 2\n", mode.what, failingWrites);
        std::filesystem::remove_all(OutputDir());
        std::filesystem::create_directory(OutputDir());
    }
}

}  // namespace
}  // namespace tabulon_test
