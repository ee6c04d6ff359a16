// Pages through the exported interface: every page is the report's header,
// whole row groups and the footer, byte for byte, cut by both limits and
// named after the report name and its row range.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "conversion_env.h"
#include "delivered_tree.h"
#include "report_fixture.h"

namespace e2e {
namespace {

class Pages : public ConversionTest {};

TEST_F(Pages, AreHeaderWholeGroupsAndFooterWithinBothLimits) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("sales.html", report.Text());
    const int32_t hf = static_cast<int32_t>(report.header.size() + report.footer.size());
    // All groups have one length, so k groups span k lengths plus k-1 separators.
    auto span = [&](int32_t k) {
        return k * static_cast<int32_t>(report.groups[0].size()) +
               (k - 1) * static_cast<int32_t>(report.separator.size());
    };
    const RowRanges pairs = {{1, 2}, {3, 4}, {5, 5}};
    struct Case {
        const char* what;
        int32_t maxPageBytes;
        int32_t maxRows;
        RowRanges pages;
    };
    const Case cases[] = {
        {"both limits at INT_MAX: one page", INT_MAX, INT_MAX, {{1, 5}}},
        {"row limit 2", INT_MAX, 2, pairs},
        {"row limit 0", INT_MAX, 0, Singles(5)},
        {"row limit negative", INT_MAX, -3, Singles(5)},
        {"row limit INT_MIN", INT_MAX, INT_MIN, Singles(5)},
        {"byte limit INT_MIN", INT_MIN, INT_MAX, Singles(5)},
        {"byte limit 0", 0, INT_MAX, Singles(5)},
        {"byte limit header + footer + 2", hf + 2, INT_MAX, Singles(5)},
        // A page file may be at most maxPageBytes - 1 bytes long.
        {"two groups fill the page to limit - 1", hf + span(2) + 1, INT_MAX, pairs},
        {"one byte short of two groups", hf + span(2), INT_MAX, Singles(5)},
        {"three groups fit", hf + span(3) + 1, INT_MAX, {{1, 3}, {4, 5}}},
        {"three fit, row limit 2 decides", hf + span(3) + 1, 2, pairs},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = Out() / std::to_string(++n);
        fs::create_directory(out);
        ConvertArgs args(input, "Q1 Results", out.string());
        args.maxPageBytes = c.maxPageBytes;
        args.maxRowsPerPage = c.maxRows;
        ASSERT_EQ(Convert(args), ConvertSuccess);
        EXPECT_EQ(ReadTree(out),
                  ExpectedTree("Q1 Results", "Q1 Results", "Q1 Results", report, c.pages));
        ExpectNoStaging();
    }
}

TEST_F(Pages, AreNamedAfterTheSanitisedReportName) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("sales.html", report.Text());
    struct Case {
        const char* name;
        const char* sanitised;
    };
    const Case cases[] = {
        {"Results: Q1", "Results_ Q1"},
        {"  Q1: a/b?  ", "Q1_ a_b_"},
        {"a:b;c*d?e+f|g<h>i/j\\k\"l&m", "a_b_c_d_e_f_g_h_i_j_k_l&m"},
        {"Ums\xC3\xA4tze \xE2\x82\xAC 2026", "Ums\xC3\xA4tze \xE2\x82\xAC 2026"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = Out() / std::to_string(++n);
        fs::create_directory(out);
        ConvertArgs args(input, c.name, out.string());
        args.maxRowsPerPage = 2;
        ASSERT_EQ(Convert(args), ConvertSuccess);
        // Title and heading keep the name as given, unescaped.
        EXPECT_EQ(ReadTree(out),
                  ExpectedTree(c.sanitised, c.name, c.sanitised, report, {{1, 2}, {3, 4}, {5, 5}}));
        ExpectNoStaging();
    }
}

TEST_F(Pages, OfAWindows1252ReportAreCutLikeItsUtf8Twin) {
    // Only the cell text differs: "Zürich “net”" in UTF-8 and in Windows-1252.
    const ReportPieces utf8 = MakeSalesReport("Z\xC3\xBCrich \xE2\x80\x9Cnet\xE2\x80\x9D");
    const ReportPieces cp1252 = MakeSalesReport("Z\xFCrich \x93net\x94");
    ASSERT_NE(utf8.groups[0].size(), cp1252.groups[0].size());
    int n = 0;
    for (const ReportPieces* report : {&utf8, &cp1252}) {
        const std::string input = WriteReport("r" + std::to_string(n) + ".html", report->Text());
        const int32_t hf = static_cast<int32_t>(report->header.size() + report->footer.size());
        const int32_t two = static_cast<int32_t>(2 * report->groups[0].size() + 1);
        for (const auto& [maxBytes, maxRows] : {std::pair{INT_MAX, 2}, {hf + two + 1, INT_MAX}}) {
            SCOPED_TRACE(testing::Message()
                         << "report " << n << " limits " << maxBytes << "," << maxRows);
            const fs::path out = Out() / std::to_string(++n);
            fs::create_directory(out);
            ConvertArgs args(input, "K\xC3\xB6ln", out.string());
            args.maxPageBytes = maxBytes;
            args.maxRowsPerPage = maxRows;
            ASSERT_EQ(Convert(args), ConvertSuccess);
            // The pages carry the report's own bytes: nothing is re-encoded.
            EXPECT_EQ(ReadTree(out), ExpectedTree("K\xC3\xB6ln", "K\xC3\xB6ln", "K\xC3\xB6ln",
                                                  *report, {{1, 2}, {3, 4}, {5, 5}}));
            ExpectNoStaging();
        }
    }
}

}  // namespace
}  // namespace e2e
