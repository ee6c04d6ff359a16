// A report written to a private file, with the scanner run over it the way
// the conversion runs it: header, footer, then pages until 0 or -1.
#pragma once

#include <ostream>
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

}  // namespace tabulon_test::scanning
