// Destinations and temporary directories of 300 and 1,000 characters, given
// plainly and (on Windows) in the "\\?\" form, in both modes. Windows takes
// paths past MAX_PATH only in that form, and GetTempPathW gives up on a
// longer TMP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_env.h"
#include "delivered_tree.h"
#include "report_fixture.h"
#include "support/long_path.h"
#include "support/portable.h"
#include "zip_reader.h"

namespace e2e {
namespace {

using tabulon_test::Literal;

const RowRanges kPairs = {{1, 2}, {3, 4}, {5, 5}};

// Every entry of the archive at `zip`, by stored name. Empty when it cannot
// be read (the error is reported).
std::map<std::string, std::string> ArchiveAt(const fs::path& zip) {
    std::vector<ZipEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadZip(Literal(zip).string(), &entries, &error)) << error;
    std::map<std::string, std::string> got;
    for (const ZipEntry& e : entries) {
        got[e.name] = e.data;
    }
    return got;
}

class LongPaths : public ConversionTest {
  protected:
    // What a conversion of the sales report delivered into `out`, checked
    // through the "\\?\" form of the path, with nothing else left there.
    void ExpectDelivered(const fs::path& out, bool zip) const {
        if (zip) {
            EXPECT_EQ(EntryNames(Literal(out)), std::vector<std::string>{"r.zip"});
            EXPECT_EQ(ArchiveAt(out / "r.zip"),
                      ArchiveEntries(ExpectedTree("N", "N", "N", m_report, kPairs)));
        } else {
            EXPECT_EQ(EntryNames(Literal(out)), std::vector<std::string>{"N"});
            EXPECT_EQ(ReadTree(Literal(out)), ExpectedTree("N", "N", "N", m_report, kPairs));
        }
    }

    int ConvertInto(const fs::path& out, bool zip, ConversionProgressCallback progress = nullptr) {
        ConvertArgs args(WriteReport("r.html", m_report.Text()), "N",
                         (zip ? out / "r.zip" : out).string());
        args.maxRowsPerPage = 2;
        args.zip = zip;
        args.progress = progress;
        return Convert(args);
    }

    const ReportPieces m_report = MakeSalesReport();
};

// A zip destination of 246 characters and more once overran the buffer that
// held the name of the hidden archive beside it.
TEST_F(LongPaths, DestinationsOfAnyLengthReceiveTheResultInBothModes) {
    int made = 0;
    for (const size_t length : {300u, 1000u}) {
        for (const bool literal : tabulon_test::LiteralForms()) {
            for (const bool zip : {false, true}) {
                SCOPED_TRACE(std::to_string(length) + (literal ? " \\\\?\\" : " plain") +
                             (zip ? " zip" : " directory"));
                const fs::path out = tabulon_test::MakeDeepDirectory(
                    Out() / ("case" + std::to_string(++made)), length);
                ASSERT_FALSE(out.empty());
                ASSERT_EQ(ConvertInto(literal ? Literal(out) : out, zip), ConvertSuccess);
                ExpectDelivered(out, zip);
                ExpectNoStaging();
            }
        }
    }
}

// What the temporary directory held while pages were written.
fs::path g_tmp;
std::vector<std::string> g_staged;
void LookAtTmp(float) {
    if (g_staged.empty()) {
        g_staged = EntryNames(Literal(g_tmp));
    }
}

// A long temporary directory is staged in as it is: never in the working
// directory, which once took its place.
TEST_F(LongPaths, ATemporaryDirectoryOfAnyLengthIsStagedIn) {
    const fs::path cwd = Root() / "cwd";
    fs::create_directory(cwd);
    struct InCwd {
        explicit InCwd(const fs::path& dir) : before(fs::current_path()) { fs::current_path(dir); }
        ~InCwd() { fs::current_path(before); }
        fs::path before;
    } inCwd(cwd);
    int made = 0;
    for (const size_t length : {300u, 1000u}) {
        for (const bool zip : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (zip ? " zip" : " directory"));
            g_tmp = tabulon_test::MakeDeepDirectory(Tmp() / ("t" + std::to_string(++made)), length);
            ASSERT_FALSE(g_tmp.empty());
            g_staged.clear();
            const fs::path out = Out() / ("o" + std::to_string(made));
            fs::create_directory(out);
            {
                tabulon_test::ScopedEnv tmp("TMPDIR", g_tmp);  // TMP and TEMP on Windows
                EXPECT_EQ(ConvertInto(out, zip, LookAtTmp), ConvertSuccess);
            }
            ExpectDelivered(out, zip);
            if (!zip) {
                EXPECT_EQ(g_staged.size(), 1u) << "the pages were not staged in the long TMP";
            }
            EXPECT_EQ(EntryNames(Literal(g_tmp)), std::vector<std::string>{});
            EXPECT_EQ(EntryNames(cwd), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace e2e
