// A report past 2 GiB: offsets are unsigned 32-bit, so rows and footer that
// lie beyond the signed range are cut at the right bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report_scanner_fixture.h"

namespace tabulon_test::scanning {
namespace {

TEST(ReportScanner, RowsAndFooterBeyondTwoGibibytes) {
    TempDir dir;
    const std::string path = dir / "large.html";
    constexpr uint64_t kFiller = (uint64_t{2} << 30) + (64u << 20);  // 2 GiB + 64 MiB
    std::error_code error;
    const auto space = std::filesystem::space(dir.Path(), error);
    if (error || space.available < kFiller + (512u << 20)) {
        GTEST_SKIP() << "needs " << (kFiller >> 20)
                     << " MiB of free space in the temporary directory";
    }
    // The heading row first; between it and the first group lines without
    // tags, which are on no page, so only the header and a few rows are held.
    const std::string head = kReportHead + "\n";
    const std::vector<std::string> groups = {Group("a", 2), Group("b", 1), Group("c", 3)};
    const std::string tail = "\n" + kReportTail;
    {
        std::ofstream out(path, std::ios::binary);
        out << head;
        const std::string line = std::string((1u << 20) - 1, 'x') + "\n";
        for (uint64_t written = 0; written < kFiller; written += line.size()) {
            out << line;
        }
        for (const std::string& group : groups) {
            out << group << "\n";
        }
        out << tail;
        ASSERT_TRUE(out.good());
    }
    const uint64_t rowsAt = head.size() + kFiller;
    ASSERT_GT(rowsAt, uint64_t{INT32_MAX});

    CZtFileHtmlSource source{CZtString(path.c_str())};
    const uint64_t size =
        rowsAt + groups[0].size() + groups[1].size() + groups[2].size() + 3 + tail.size();
    ASSERT_EQ(source.GetSize(), size);
    CZtHtmlTagIterator it(&source, false);
    CZtString header;
    CZtString footer;
    ASSERT_TRUE(CaptureHeader(source, it, header));
    EXPECT_EQ(Bytes(header), kReportHead);
    ASSERT_TRUE(CaptureFooter(source, it, footer));
    EXPECT_EQ(Bytes(footer), kReportTail);

    CZtString rows;
    EXPECT_EQ(ReadPageRows(source, it, 2, 1 << 20, rows), 2);
    EXPECT_EQ(Bytes(rows), groups[0] + "\n" + groups[1]);
    EXPECT_EQ(ReadPageRows(source, it, 2, 1 << 20, rows), 1);
    EXPECT_EQ(Bytes(rows), groups[2]);
    EXPECT_EQ(ReadPageRows(source, it, 2, 1 << 20, rows), 0);
}

}  // namespace
}  // namespace tabulon_test::scanning
