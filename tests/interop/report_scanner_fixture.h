// A report written to a private file, with the scanner run over it the way
// the conversion runs it: header, footer, then pages until 0 or -1.
#pragma once

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "html/source_fixture.h"
#include "html/tag_iterator.h"
#include "interop/report_scanner.h"
#include "interop/scan_offset.h"

// A namespace of its own: other fixtures of this folder use the same short names.
namespace tabulon_test::scanning {

inline std::string Bytes(const CZtString& s) {
    return std::string(s.GetText(), s.GetLength());
}

// One answer of ReadPageRows.
struct Page {
    int count;
    std::string rows;

    bool operator==(const Page&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Page& page) {
    return out << page.count << ":[" << page.rows << "]";
}

struct ScannerFixture {
    explicit ScannerFixture(const std::string& bytes) : file(bytes), it(file.source.get(), false) {}

    CZtFileHtmlSource& Source() { return *file.source; }

    // CaptureHeader and CaptureFooter; false (and the pieces empty) when
    // either fails.
    bool Capture() {
        CZtString headerText;
        CZtString footerText;
        if (!CaptureHeader(Source(), it, headerText) || !CaptureFooter(Source(), it, footerText)) {
            return false;
        }
        header = Bytes(headerText);
        footer = Bytes(footerText);
        return true;
    }

    Page Next(int maxRows, int budget) {
        CZtString rows;
        const int count = ReadPageRows(Source(), it, maxRows, budget, rows);
        return {count, Bytes(rows)};
    }

    // Pages until ReadPageRows answers 0 or -1, that last answer included.
    // Stops after `limit` pages, so a scanner that never ends fails instead of
    // hanging the suite.
    std::vector<Page> AllPages(int maxRows, int budget, int limit = 10000) {
        std::vector<Page> pages;
        do {
            pages.push_back(Next(maxRows, budget));
        } while (pages.back().count > 0 && static_cast<int>(pages.size()) < limit);
        return pages;
    }

    std::vector<int> Counts(int maxRows, int budget) {
        std::vector<int> counts;
        for (const Page& page : AllPages(maxRows, budget)) {
            counts.push_back(page.count);
        }
        return counts;
    }

    SourceFixture file;
    CZtHtmlTagIterator it;
    std::string header;
    std::string footer;
};

// The parts of a small matrix report; the row groups go between them. The
// heading row stands inside the body, so that nothing lies between the header
// and the first group or between the last group and the footer.
inline const std::string kReportHead =
    "<html><body><table id=\"maintable\"><tbody><tr><td class=\"columnHeading\">H</td></tr>";

inline const std::string kReportTail = "</tbody></table></body></html>\n";

// A row group of `rows` rows whose first cell carries rowspan `span`.
inline std::string Group(const std::string& label, int rows, const std::string& span) {
    std::string text = "<tr><td rowspan=\"" + span + "\">" + label + "</td><td>a</td></tr>";
    for (int i = 1; i < rows; ++i) {
        text += "<tr><td>" + label + "." + std::to_string(i) + "</td></tr>";
    }
    return text;
}

inline std::string Group(const std::string& label, int rows) {
    return Group(label, rows, std::to_string(rows));
}

// Markup that exercises the scanner's look-ahead: rows without cells, th
// rows, cells with and without rowspans, nested tables, tables between rows,
// comments, and line breaks anywhere between tags. `rough` adds what the line
// cut and the quote rules must get right too: comments across lines, quotes
// of both kinds, tags across line ends, CR, runs of spaces, zero bytes.
inline std::string RandomMatrixReport(std::mt19937& random, bool rough = false) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    static const char* const kPieces[] = {
        "<tr>",
        "</tr>",
        "<TR>",
        "<tr><th>h</th></tr>",
        "<td>",
        "</td>",
        "<td rowspan=\"1\">",
        "<td rowspan=2>",
        "<td rowspan=\"3\" class=\"columnHeading\">",
        "<td rowspan=\"0\">",
        "<td class=\"columnHeading\">",
        "<td class=\"x\">",
        "<table>",
        "</table>",
        "<table/>",
        "<!-- <td rowspan=1> -->",
        "<p>x</p>",
        "</tbody>",
        "<tbody>",
        // Whole groups, so that pages of several groups come about.
        "<tr><td rowspan=\"1\">a</td></tr>",
        "<tr><td rowspan=\"1\">a</td></tr>",
        "<tr><td rowspan=\"1\">a</td></tr>",
        "<tr><td rowspan=2>b</td></tr><tr><td>c</td></tr>",
        "<tr><td rowspan=2>b</td></tr>\n<tr><td>c</td></tr>",
        "<tr><td rowspan=1><table><tr><td rowspan=3>n</td></tr></table></td></tr>",
        // rough
        "<!--\n<tr>\n-->",
        "<td title=\"it's\" rowspan='2'>",
        "<td\nrowspan=1>",
        "<tr\n>",
        "\r",
        "\r\n",
        "<td title=\"a>b\" rowspan=\"1\">",
    };
    constexpr int kPlain = 25;
    constexpr int kAll = static_cast<int>(sizeof kPieces / sizeof kPieces[0]);
    std::string text = "<html><table id=\"maintable\"><tbody>";
    if (rough && pick(3) == 0) {
        text = "<table id=\"maintable\"><tbody>";
    }
    if (rough && pick(4) == 0) {
        text += "<tr><td class=\"columnHeading\">H</td></tr>\n";
    }
    const int pieces = 20 + pick(200);
    for (int i = 0; i < pieces; ++i) {
        text += kPieces[pick(rough ? kAll : kPlain)];
        if (!rough) {
            if (pick(4) == 0) {
                text += "\n";
            }
            continue;
        }
        const int roll = pick(20);
        if (roll < 4) {
            text += "\n";
        } else if (roll == 4) {
            text += std::string(static_cast<size_t>(pick(600)), ' ');
        } else if (roll == 5 && pick(10) == 0) {
            text += '\0';
        }
    }
    return text + "</tbody></table>" + (pick(2) ? "<tr><td rowspan=1>f</td></tr>" : "") + "\n";
}

}  // namespace tabulon_test::scanning
