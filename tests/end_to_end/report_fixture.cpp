/*
 * Builds report files from separate pieces, so that the tests can work out the expected pages from
 * the same strings that went into the input. Each Make function fills the header, groups,
 * separator and footer; Text() joins them with the gap and tail into the input file, while Rows()
 * joins only the groups of one page. Both read the pieces afresh on each call.
 */
#include "report_fixture.h"

#include <algorithm>

namespace e2e {

std::string ReportPieces::Text() const {
    return header + gap + Rows(1, groups.size()) + tail + footer;
}

// Needs first >= 1 and last <= groups.size(), as neither is checked. When first is greater than
// last the result is empty, which is how Text() copes with a report without groups.
std::string ReportPieces::Rows(size_t first, size_t last) const {
    std::string rows;
    for (size_t g = first; g <= last; ++g) {
        if (g > first) {
            rows += separator;
        }
        rows += groups[g - 1];
    }
    return rows;
}

namespace {

// Holds near misses ahead of the real table: a style rule naming columnHeading, and a table with
// "maintable" as its class instead of its id. It stops right after the heading row, as the line
// break belongs to the gap.
const char kHeaderStart[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"de\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Umsatz</title>\n"
    "<style>td.columnHeading { font-weight: bold; } td { padding: 2px; }</style>\n"
    "<script>function mark(x) { return x; }</script>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Umsatz je Filiale</h1>\n"
    "<table class=\"maintable\"><tr><td rowspan=\"1\">not the main table</td></tr></table>\n"
    "<TABLE id=\"maintable\" class=\"matrix\">\n"
    "<tbody>\n"
    "<TR><td class=\"columnHeading\">Filiale</td><td class=\"columnHeading\">Wert</td></TR>";

const char kFooter[] =
    "</tbody>\n"
    "</TABLE>\n"
    "<p>Stand: 2026</p>\n"
    "<script>mark(3);</script>\n"
    "</body>\n"
    "</html>\n";

}  // namespace

ReportPieces MakeSalesReport(const std::string& cellText) {
    ReportPieces r;
    r.header = kHeaderStart;
    r.gap = "\n<!-- data -->\n";
    r.separator = "\n";
    r.tail = "\n";
    r.footer = kFooter;

    const int rowspans[] = {2, 1, 3, 1, 2};
    std::vector<std::string> heads;
    std::vector<std::string> rests;
    for (int g = 0; g < 5; ++g) {
        const std::string n = std::to_string(g + 1);
        heads.push_back("<tr><td rowspan=\"" + std::to_string(rowspans[g]) + "\" class=\"c\">" +
                        cellText + " " + n);
        std::string rest = "</td><td>" + n + "00</td></tr>";
        // The fourth group has rowspan 1, so the loop below adds no rows to this replacement.
        if (g == 3) {
            rest = "</td><td><table><tr><td>inner</td></tr></table></td></tr>";
        }
        for (int row = 1; row < rowspans[g]; ++row) {
            rest += "\n<tr><td>" + n + "." + std::to_string(row) + "</td></tr>";
        }
        rests.push_back(rest);
    }
    size_t longest = 0;
    for (int g = 0; g < 5; ++g) {
        longest = std::max(longest, heads[g].size() + rests[g].size());
    }
    // The dots go into the first cell's text, between head and rest. The third group is the
    // longest with a rest of 66 bytes; the first has 44 and gets 22 dots, the second has 22 and
    // gets 44.
    for (int g = 0; g < 5; ++g) {
        const size_t pad = longest - heads[g].size() - rests[g].size();
        r.groups.push_back(heads[g] + std::string(pad, '.') + rests[g]);
    }
    return r;
}

ReportPieces MakeLongReport(size_t groupCount) {
    ReportPieces r;
    r.header = kHeaderStart;
    r.gap = "\n";
    r.separator = "\n";
    r.tail = "\n";
    r.footer = kFooter;
    r.groups.reserve(groupCount);
    for (size_t g = 1; g <= groupCount; ++g) {
        r.groups.push_back("<tr><td rowspan=\"2\">Filiale " + std::to_string(g) +
                           "</td><td>1</td></tr>\n<tr><td>2</td></tr>");
    }
    return r;
}

ReportPieces MakeShortLineReport(size_t bytes) {
    ReportPieces r;
    r.header =
        "<html><body><table id=\"maintable\"><tbody>\n<tr><td "
        "class=\"columnHeading\">H</td></tr>";
    r.gap = "\n";
    r.separator = "\n";
    r.tail = "\n";
    r.footer = "</tbody></table></body></html>\n";
    std::string rest;
    // Starts at 1 because the group's opening row is the first of the 32 that its rowspan
    // announces.
    for (int row = 1; row < 32; ++row) {
        rest += "\n<tr>\n<td>\nv\n</td>\n</tr>";
    }
    size_t total = r.header.size() + r.footer.size();
    for (size_t g = 1; total < bytes; ++g) {
        r.groups.push_back("<tr>\n<td rowspan=32>\nG" + std::to_string(g) +
                           "\n</td>\n<td>\n42\n</td>\n</tr>" + rest);
        // The extra 1 is the line break after the group. The sum leaves out one further break, so
        // the finished text is never shorter than `bytes`.
        total += r.groups.back().size() + 1;
    }
    return r;
}

}  // namespace e2e
