// index.html byte for byte, and links that a browser follows to the page.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "conversion_env.h"
#include "delivered_tree.h"
#include "report_fixture.h"

namespace e2e {
namespace {

class Index : public ConversionTest {};

const char kIndexHead[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
    "<html>\n"
    "<meta http-equiv=\"Content-type\" content=\"text/html;charset=UTF-8\" />\n"
    "<head>\n"
    "<title>\n"
    "Q1 Results</title>\n"
    "</head>\n"
    "<body>\n"
    "<h1>\n"
    "Q1 Results Conversion Index</h1>\n";

const char kIndexEnd[] =
    "</body>\n"
    "</html>\n";

TEST_F(Index, WithThreePagesIsExactlyTheDocumentWithThreeLinks) {
    const std::string input = WriteReport("r.html", MakeLongReport(23).Text());
    ConvertArgs args(input, "Q1 Results", Out().string());
    args.maxRowsPerPage = 10;
    ASSERT_EQ(Convert(args), ConvertSuccess);
    const std::string expected = std::string(kIndexHead) +
                                 "<a href=\"Q1 Results\\Q1 Results(1-10).html\">Rows 1-10</a>\n"
                                 "<br/>\n"
                                 "<a href=\"Q1 Results\\Q1 Results(11-20).html\">Rows 11-20</a>\n"
                                 "<br/>\n"
                                 "<a href=\"Q1 Results\\Q1 Results(21-23).html\">Rows 21-23</a>\n"
                                 "<br/>\n" +
                                 kIndexEnd;
    EXPECT_EQ(tabulon_test::ReadFile(Out() / "Q1 Results" / "index.html"), expected);
    ExpectNoStaging();
}

// A cancel is noticed right after the staging directories are made, before
// the first page. Nothing from outside can stop the conversion exactly there,
// so a second thread keeps asking while a long report is scanned for its
// header and footer; scheduling may still let a page through, hence the retries.
TEST_F(Index, AfterACancelBeforeTheFirstPageHoldsOnlyTheHeading) {
    const std::string input = WriteReport("r.html", MakeLongReport(200000).Text());
    bool sawNoPage = false;
    for (int attempt = 0; attempt < 5 && !sawNoPage; ++attempt) {
        SCOPED_TRACE(attempt);
        const fs::path out = Out() / std::to_string(attempt);
        fs::create_directory(out);
        std::atomic<bool> done{false};
        std::thread canceller([&] {
            while (!done.load()) {
                CancelConversionAsync();
                std::this_thread::yield();
            }
        });
        ConvertArgs args(input, "Q1 Results", out.string());
        const int result = Convert(args);
        done = true;
        canceller.join();
        ASSERT_EQ(result, ConvertSuccess);
        ExpectNoStaging();
        const auto tree = ReadTree(out);
        if (tree.size() == 3) {
            sawNoPage = true;
            EXPECT_EQ(tree, (std::map<std::string, std::string>{
                                {"Q1 Results/", ""},
                                {"Q1 Results/index.html", std::string(kIndexHead) + kIndexEnd},
                                {"Q1 Results/Q1 Results/", ""}}));
        }
    }
    EXPECT_TRUE(sawNoPage) << "no attempt stopped before the first page";
}

// Decodes the two escapes the index uses and turns the stored backslash into
// this system's separator: the path a browser would open.
std::string FollowLink(const std::string& href) {
    std::string path;
    for (size_t i = 0; i < href.size(); ++i) {
        if (href.compare(i, 3, "%25") == 0) {
            path += '%';
            i += 2;
        } else if (href.compare(i, 3, "%23") == 0) {
            path += '#';
            i += 2;
        } else {
            path += href[i] == '\\' ? '/' : href[i];
        }
    }
    return path;
}

TEST_F(Index, LinksEscapePercentAndHashOnlyAndLeadToThePages) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const RowRanges pages = {{1, 2}, {3, 4}, {5, 5}};
    struct Case {
        const char* name;
        const char* sanitised;
    };
    const Case cases[] = {{"Sales #3", "Sales #3"},
                          {"100% Sales", "100% Sales"},
                          {"a%23b", "a%23b"},
                          {"#%#", "#%#"},
                          {"<b>&amp; #1</b>", "_b_&amp_ #1__b_"}};
    int n = 0;
    for (const auto& [name, sanitised] : cases) {
        SCOPED_TRACE(name);
        const fs::path out = Out() / std::to_string(++n);
        fs::create_directory(out);
        ConvertArgs args(input, name, out.string());
        args.maxRowsPerPage = 2;
        ASSERT_EQ(Convert(args), ConvertSuccess);
        // Page files and directories keep '#' and '%'; title and heading too.
        EXPECT_EQ(ReadTree(out), ExpectedTree(sanitised, name, sanitised, report, pages));
        for (const IndexLink& link : PageLinks(name, sanitised, pages)) {
            EXPECT_EQ(link.target.find('#'), std::string::npos);
            EXPECT_TRUE(fs::is_regular_file(out / sanitised / FollowLink(link.target)))
                << link.target;
        }
        ExpectNoStaging();
    }
}

}  // namespace
}  // namespace e2e
