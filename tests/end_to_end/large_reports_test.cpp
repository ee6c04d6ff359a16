// Large reports through the exported interface, as a 32-bit host meets
// them: more lines than a table of every line could address there, a
// conversion in an address space that holds little more than the report
// (nothing of it is mapped, no table of its lines is built), and rows and
// footer in the last bytes below 4 GiB, which offsets of 32 bits still
// reach. Every page and the index are checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "conversion_env.h"
#include "delivered_tree.h"
#include "report_fixture.h"
#include "support/portable.h"
#include "support/spare_address_space.h"
#include "zip_reader.h"

namespace e2e {
namespace {

class LargeReports : public ConversionTest {
  protected:
    // What a conversion delivered into `out`: the tree (directory mode), or
    // the archive out/r.zip's entries by stored name.
    static std::map<std::string, std::string> Delivered(const fs::path& out, bool zip) {
        if (!zip) {
            return ReadTree(out);
        }
        std::map<std::string, std::string> entries;
        std::vector<ZipEntry> read;
        std::string error;
        EXPECT_TRUE(ReadZip((out / "r.zip").string(), &read, &error)) << error;
        for (const ZipEntry& entry : read) {
            entries[entry.name] = entry.data;
        }
        return entries;
    }

    // What it must deliver: pages of the row ranges, and the index.
    static std::map<std::string, std::string> Expected(const ReportPieces& report, bool zip,
                                                       const RowRanges& ranges) {
        const auto tree = ExpectedTree("R", "R", "R", report, ranges);
        return zip ? ArchiveEntries(tree) : tree;
    }

    ConvertArgs Args(const std::string& input, const fs::path& out, bool zip,
                     int32_t maxRows) const {
        ConvertArgs args(input, "R", zip ? (out / "r.zip").string() : out.string());
        args.zip = zip;
        args.maxRowsPerPage = maxRows;
        return args;
    }
};

// Pages of `perPage` groups each out of `groups`.
RowRanges PagesOf(unsigned groups, unsigned perPage) {
    RowRanges ranges;
    for (unsigned first = 1; first <= groups; first += perPage) {
        ranges.push_back({first, std::min(groups, first + perPage - 1)});
    }
    return ranges;
}

TEST_F(LargeReports, OfMoreThanTwoToThe25LinesAreCutExactly) {
    // The groups start after 2^25 blank lines, and a million more lie
    // between each two groups, inside the pages of two: 38 MB in all.
    ReportPieces report = MakeSalesReport();
    report.gap = std::string(size_t{1} << 25, '\n');
    report.separator = std::string(size_t{1} << 20, '\n');
    const std::string text = report.Text();
    ASSERT_GT(std::count(text.begin(), text.end(), '\n'), (1 << 25) + (4 << 20));
    const std::string input = WriteReport("lines.html", text);
    for (const bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "directory");
        const fs::path out = Out() / (zip ? "zip" : "dir");
        fs::create_directories(out);
        ASSERT_EQ(Convert(Args(input, out, zip, 2)), ConvertSuccess);
        EXPECT_EQ(Delivered(out, zip), Expected(report, zip, {{1, 2}, {3, 4}, {5, 5}}));
        ExpectNoStaging();
    }
}

// 48 MiB to spare beyond what the process holds, for a report of 64 MB in
// lines of about 5 bytes: neither the report nor a table of its lines (8
// bytes a line, 105 MiB) would fit.
TEST_F(LargeReports, ConvertWithLittleAddressSpaceToSpare) {
    TABULON_SKIP_UNDER_SANITIZERS("they reserve address space of their own");
    if (tabulon_test::kWindows && sizeof(void*) > 4) {
        GTEST_SKIP() << "the address space of a 64-bit process is too large to use up";
    }
    constexpr uint64_t kSpare = 48u << 20;
    ReportPieces report = MakeShortLineReport(64u << 20);
    uint64_t lines = 0;
    const std::string input = [&] {
        const std::string text = report.Text();
        lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
        return WriteReport("short.html", text);
    }();
    ASSERT_GT(fs::file_size(input), kSpare);
    ASSERT_GT(lines * 8, 2 * kSpare);
    const auto groups = static_cast<unsigned>(report.groups.size());
    for (const bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "directory");
        const fs::path out = Out() / (zip ? "zip" : "dir");
        fs::create_directories(out);
        const ConvertArgs args = Args(input, out, zip, 1000);
        const int outcome = tabulon_test::RunWithSpareAddressSpace(kSpare, [&] {
            // The squeeze holds: the report's bytes cannot be had in one piece.
            if (void* block = std::malloc(static_cast<size_t>(fs::file_size(input)))) {
                std::free(block);
                return 10;
            }
            const int result = Convert(args);
            if (result != ConvertSuccess) {
                const auto* reason = reinterpret_cast<const char16_t*>(GetLastConversionError());
                std::fprintf(stderr, "result %d: %s\n", result, tabulon_test::ToU8(reason).c_str());
            }
            return result;
        });
        ASSERT_EQ(outcome, ConvertSuccess)
            << "(-1: no squeeze; 10: the report's size could still be allocated)";
        EXPECT_EQ(Delivered(out, zip), Expected(report, zip, PagesOf(groups, 1000)));
        ExpectNoStaging();
    }
}

// The largest report accepted: 4 GiB - 1 bytes, its groups in the last few
// MiB after long lines of filler (which are on no page, so the report costs
// little to write). Two pages hold more than a MiB of rows each (the size
// from which rows may go from file to file), the last a few hundred bytes.
TEST_F(LargeReports, WithRowsAndFooterInTheLastBytesBelowFourGibibytes) {
    // 4 GiB written and read once a build is enough where it shows something:
    // the 64-bit builds of Windows read as the Linux one does, and the
    // sanitizers add nothing to offsets.
    TABULON_SKIP_UNDER_SANITIZERS("the normal build reads the same bytes");
    if (tabulon_test::kWindows && sizeof(void*) == 8) {
        GTEST_SKIP() << "64-bit Windows reads as Linux does; the 32-bit build runs it";
    }
    constexpr uint64_t kSize = (uint64_t{1} << 32) - 1;
    std::error_code error;
    const auto space = fs::space(Root(), error);
    if (error || space.available < kSize + (uint64_t{1} << 30)) {
        GTEST_SKIP() << "needs " << ((kSize >> 20) + 1024)
                     << " MiB of free space in the temporary directory, has "
                     << (error ? 0 : space.available >> 20) << " MiB";
    }
    ReportPieces report = MakeSalesReport();
    report.separator = "\n" + std::string(3u << 19, ' ') + "\n";
    const std::string rows = report.Rows(1, report.groups.size());
    const uint64_t around =
        report.header.size() + rows.size() + report.tail.size() + report.footer.size();
    const fs::path input = In() / "near4g.html";
    {
        std::ofstream file(input, std::ios::binary);
        file << report.header;
        // Lines of 1 MiB, the last one shorter, up to the groups.
        const std::string line = std::string((1u << 20) - 1, 'x') + "\n";
        uint64_t filler = kSize - around;
        for (; filler > line.size(); filler -= line.size()) {
            file.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
        file.write(line.data() + line.size() - filler, static_cast<std::streamsize>(filler));
        file << rows << report.tail << report.footer;
        ASSERT_TRUE(file.good());
    }
    ASSERT_EQ(fs::file_size(input), kSize);
    const fs::path out = Out() / "dir";
    fs::create_directories(out);
    ASSERT_EQ(Convert(Args(tabulon_test::U8String(input), out, false, 2)), ConvertSuccess);
    EXPECT_EQ(Delivered(out, false), Expected(report, false, {{1, 2}, {3, 4}, {5, 5}}));
    ExpectNoStaging();
    fs::remove(input, error);
}

}  // namespace
}  // namespace e2e
