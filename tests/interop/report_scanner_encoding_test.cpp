// A report that is not UTF-8 is cut at the same places as the same report in
// UTF-8: offsets come from positions in the lines as the file holds them, so
// letters that take one byte in one encoding and two or three in the other
// move nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_scanner_fixture.h"

namespace tabulon_test::scanning {
namespace {

// `{q}`, `{/q}` and `{e}` stand for a left and a right double quotation mark
// and an e with acute accent.
std::string Encode(std::string text, bool utf8) {
    const struct {
        const char* mark;
        const char* cp1252;
        const char* utf8;
    } letters[] = {{"{q}", "\x93", "\xE2\x80\x9C"},
                   {"{/q}", "\x94", "\xE2\x80\x9D"},
                   {"{e}", "\xE9", "\xC3\xA9"}};
    for (const auto& letter : letters) {
        const std::string with = utf8 ? letter.utf8 : letter.cp1252;
        for (size_t at = text.find(letter.mark); at != std::string::npos;
             at = text.find(letter.mark, at + with.size())) {
            text.replace(at, std::string(letter.mark).size(), with);
        }
    }
    return text;
}

struct Cut {
    std::string header;
    std::vector<Page> pages;
    std::string footer;
};

Cut CutReport(const std::string& bytes, int maxRows) {
    ScannerFixture report(bytes);
    Cut cut;
    if (report.Capture()) {
        cut.header = report.header;
        cut.footer = report.footer;
        cut.pages = report.AllPages(maxRows, 1 << 20);
    }
    return cut;
}

TEST(ReportScanner, Windows1252ReportIsCutWhereItsUtf8TwinIs) {
    // Accented letters before tags on the lines of the heading row and of the
    // data rows, in cell text and in attribute values.
    const std::string head =
        "<html><head><title>R{e}sum{e} {q}Q4{/q}</title></head><body>\n"
        "<table id=\"maintable\" summary=\"{q}x{/q}\"><tbody>\n"
        "<tr><th>{e}</th><td class=\"columnHeading\" title=\"caf{e}\">Caf{e} {q}A{/q}</td>"
        "<td>{e}{e}{e}</td></tr>";
    const std::string g1 =
        "<tr><td rowspan=\"2\">{q}one{/q}</td><td>{e}t{e}</td></tr>\n"
        "<tr><td title=\"{e}\">{e}{e}</td></tr>";
    const std::string g2 = "<tr><td rowspan=\"1\" class=\"{e}\">caf{e}</td><td>{q}2{/q}</td></tr>";
    const std::string g3 =
        "<tr>{e}<td rowspan=\"3\">{q}</td></tr>{e}<tr><td>{e}</td></tr><tr><td>x{e}</td></tr>";
    const std::string tail = "</tbody></table>\n<p>{q}fin{/q} {e}</p></body></html>\n";
    // The same groups on separate lines, and everything on one line.
    const std::string layouts[] = {
        head + "\n" + g1 + "\n" + g2 + "\n" + g3 + "\n" + tail,
        head + g1 + g2 + g3 + tail,
    };
    for (const std::string& layout : layouts) {
        for (const int maxRows : {1, 2, 10}) {
            SCOPED_TRACE(maxRows);
            const Cut cp1252 = CutReport(Encode(layout, false), maxRows);
            const Cut utf8 = CutReport(Encode(layout, true), maxRows);
            for (const bool isUtf8 : {false, true}) {
                const Cut& cut = isUtf8 ? utf8 : cp1252;
                EXPECT_EQ(cut.header, Encode(head, isUtf8));
                EXPECT_EQ(cut.footer, Encode(tail, isUtf8));
            }
            // Piece by piece, the two cuts differ only in how the letters are
            // written.
            ASSERT_EQ(cp1252.pages.size(), utf8.pages.size());
            for (size_t i = 0; i < utf8.pages.size(); ++i) {
                EXPECT_EQ(cp1252.pages[i].count, utf8.pages[i].count) << "page " << i;
            }
            std::vector<std::string> expected;
            if (maxRows == 1) {
                expected = {g1, g2, g3};
            } else if (maxRows == 2) {
                const std::string between = layout.find(g1 + g2) == std::string::npos ? "\n" : "";
                expected = {g1 + between + g2, g3};
            } else {
                const std::string between = layout.find(g1 + g2) == std::string::npos ? "\n" : "";
                expected = {g1 + between + g2 + between + g3};
            }
            ASSERT_EQ(utf8.pages.size(), expected.size() + 1);
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(cp1252.pages[i].rows, Encode(expected[i], false)) << "page " << i;
                EXPECT_EQ(utf8.pages[i].rows, Encode(expected[i], true)) << "page " << i;
            }
            EXPECT_EQ(utf8.pages.back(), (Page{0, ""}));
        }
    }
}

}  // namespace
}  // namespace tabulon_test::scanning
