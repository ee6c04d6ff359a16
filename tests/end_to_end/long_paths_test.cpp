// Destinations and temporary directories of 300 and 1,000 characters, given
// plainly and (on Windows) in the "\\?\" form, in both modes. Windows takes
// paths past MAX_PATH only in that form, and GetTempPathW gives up on a
// longer TMP.
#include <gtest/gtest.h>

#include <map>
#include <optional>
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
    // through the "\\?\" form of the path, with nothing else left there; with
    // the extra file logo.png beside the pages when `extra` is set.
    void ExpectDelivered(const fs::path& out, bool zip, bool extra = false) const {
        auto tree = ExpectedTree("N", "N", "N", m_report, kPairs);
        if (extra) {
            tree["N/N/logo.png"] = kLogo;
        }
        if (zip) {
            EXPECT_EQ(EntryNames(Literal(out)), std::vector<std::string>{"r.zip"});
            EXPECT_EQ(ArchiveAt(out / "r.zip"), ArchiveEntries(tree));
        } else {
            EXPECT_EQ(EntryNames(Literal(out)), std::vector<std::string>{"N"});
            EXPECT_EQ(ReadTree(Literal(out)), tree);
        }
    }

    // Converts the sales report into `out` (as given). The report and, when
    // `in` is not empty, an extra file lie in `in` (given in the same form
    // as `out`), else the report lies in in/.
    int ConvertInto(const fs::path& out, bool zip, const fs::path& in = {},
                    ConversionProgressCallback progress = nullptr) {
        std::string report = WriteReport("r.html", m_report.Text());
        std::vector<std::optional<std::string>> extras;
        if (!in.empty()) {
            tabulon_test::WriteFile(Literal(in / "r.html"), m_report.Text());
            tabulon_test::WriteFile(Literal(in / "logo.png"), kLogo);
            report = (in / "r.html").string();
            extras = {(in / "logo.png").string()};
        }
        ConvertArgs args(report, "N", (zip ? out / "r.zip" : out).string());
        args.maxRowsPerPage = 2;
        args.zip = zip;
        args.extras = extras;
        args.progress = progress;
        return Convert(args);
    }

    static constexpr const char* kLogo = "png bytes";
    const ReportPieces m_report = MakeSalesReport();
};

// A zip destination of 246 characters and more once overran the buffer that
// held the name of the hidden archive beside it. The report and the extra
// file lie as deep as the destination.
TEST_F(LongPaths, DestinationsOfAnyLengthReceiveTheResultInBothModes) {
    int made = 0;
    for (const size_t length : {300u, 1000u}) {
        for (const bool literal : tabulon_test::LiteralForms()) {
            for (const bool zip : {false, true}) {
                SCOPED_TRACE(std::to_string(length) + (literal ? " \\\\?\\" : " plain") +
                             (zip ? " zip" : " directory"));
                const std::string name = "case" + std::to_string(++made);
                const fs::path out = tabulon_test::MakeDeepDirectory(Out() / name, length);
                const fs::path in = tabulon_test::MakeDeepDirectory(In() / name, length);
                ASSERT_FALSE(out.empty());
                ASSERT_FALSE(in.empty());
                const auto form = [literal](const fs::path& p) { return literal ? Literal(p) : p; };
                ASSERT_EQ(ConvertInto(form(out), zip, form(in)), ConvertSuccess);
                ExpectDelivered(out, zip, true);
                EXPECT_EQ(EntryNames(Literal(in)), std::vector<std::string>{"r.html"})
                    << "the extra file was moved";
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
        // The staging directory, without the lock mark beside it.
        g_staged = EntryNames(Literal(g_tmp));
        std::erase_if(g_staged, [](const std::string& name) {
            return name.ends_with(".TMP.lock") || name.ends_with(".tmp.lock");
        });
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
                EXPECT_EQ(ConvertInto(out, zip, {}, LookAtTmp), ConvertSuccess);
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
