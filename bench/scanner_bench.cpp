// Costs of the report scanner: CaptureHeader over a table whose rows have no
// td, and whole reports cut into pages (header, footer, every page), on many
// short lines and minified onto one line. Each runs at two sizes, so that the
// time per megabyte shows whether the cost grows with the size alone, and
// each figure stands beside `cp` of the same file, measured in the same run.
// The look-ahead from every row afresh, which the scanner avoids, is timed on
// small tables for comparison.
//
//   bench_scanner_bench [megabytes]   (default 50; the smaller size is a fifth)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_timing.h"
#include "html/html_source.h"
#include "html/tag_iterator.h"
#include "interop/first_cell_probe.h"
#include "interop/report_scanner.h"
#include "support/temp_dir.h"
#include "text/zt_string.h"

namespace {

using tabulon::interop::FirstCellProbe;
using tabulon_bench::Clock;
using tabulon_bench::CopyWithCp;
using tabulon_bench::Seconds;

// A matrix report of about `bytes` bytes: groups of two rows with
// Windows-1252 letters in their cells, one tag per line or all on one line.
std::string MakeReport(size_t bytes, bool oneLine) {
    const char* nl = oneLine ? "" : "\n";
    std::string text = std::string("<html><head><title>R\xE9sum\xE9</title></head><body>") + nl +
                       "<table id=\"maintable\">" + nl +
                       "<tr><td class=\"columnHeading\">Name</td><td>\x93Value\x94</td></tr>" + nl +
                       "<tbody>" + nl;
    for (int group = 0; text.size() < bytes; ++group) {
        text += "<tr><td rowspan=\"2\" class=\"c\">group " + std::to_string(group) + "</td>" +
                "<td>caf\xE9 \x93value\x94</td></tr>" + nl + "<tr><td>second row</td></tr>" + nl;
    }
    return text + "</tbody></table>" + nl + "<p>end</p></body></html>\n";
}

// A main table of `rows` rows of th cells and no td anywhere after them.
std::string MakeCellless(size_t bytes, long* rows) {
    std::string text = "<html><body><table id=\"maintable\">\n";
    *rows = 0;
    for (; text.size() < bytes; ++*rows) {
        text += "<tr><th>heading</th></tr>\n";
    }
    return text + "</table></body></html>\n";
}

// CaptureHeader as it would be with a fresh look ahead from every row: a
// copy of the iterator searching for the next td.
bool CaptureHeaderLookingFromEveryRow(CZtHtmlTagIterator& it) {
    if (!FindMainTable(it)) {
        return false;
    }
    const CZtString tr("tr");
    const CZtString td("td");
    const CZtString cls("class");
    while (it.NextTagNamed(tr)) {
        if (it.m_tagKind != CZtHtmlTagIterator::kOpening) {
            continue;
        }
        CZtHtmlTagIterator probe(it);
        if (probe.NextTagNamed(td) && probe.NextAttributeNamed(cls) &&
            probe.m_attrValue.Compare("columnHeading") == 0) {
            return it.FindClosingTag();
        }
    }
    return false;
}

struct CutResult {
    bool captured = false;
    long pages = 0;
    long groups = 0;
    unsigned long long rowBytes = 0;
};

// What the conversion does with the scanner: header, footer, then pages of at
// most 100 groups or 256 KiB until the groups run out.
CutResult CutIntoPages(CZtFileHtmlSource& source) {
    CZtHtmlTagIterator it(&source, false);
    CutResult result;
    CZtString header;
    CZtString footer;
    result.captured = CaptureHeader(source, it, header) && CaptureFooter(source, it, footer);
    if (!result.captured) {
        return result;
    }
    for (;;) {
        CZtString rows;
        const int count = ReadPageRows(source, it, 100, 256 * 1024, rows);
        if (count <= 0) {
            break;
        }
        ++result.pages;
        result.groups += count;
        result.rowBytes += rows.GetLength();
    }
    return result;
}

void Line(const char* what, size_t bytes, double seconds, double cp, const std::string& note) {
    const double mb = static_cast<double>(bytes) / (1 << 20);
    std::printf("  %-34s %5.0f MB %8.3f s %8.1f ms/MB   cp %6.3f s  %6.1f x cp  %s\n", what, mb,
                seconds, seconds * 1e3 / mb, cp, seconds / cp, note.c_str());
}

void BenchCut(const tabulon_test::TempDir& dir, size_t bytes, bool oneLine) {
    const std::string path = dir / "report.html";
    tabulon_test::WriteFile(path, MakeReport(bytes, oneLine));
    const double cp = CopyWithCp(path, dir / "report.copy");
    auto start = Clock::now();
    CZtFileHtmlSource source{CZtString(path.c_str())};
    const double table = Seconds(start);
    start = Clock::now();
    const CutResult cut = CutIntoPages(source);
    const double seconds = Seconds(start);
    char note[160];
    std::snprintf(note, sizeof note, "%ld pages, %ld groups, %llu row bytes, %d lines%s", cut.pages,
                  cut.groups, cut.rowBytes, source.GetLineCount(),
                  cut.captured ? "" : ", NOT CAPTURED");
    Line(oneLine ? "cut one-line report into pages" : "cut report of short lines", bytes, seconds,
         cp, note);
    std::snprintf(note, sizeof note, "(line table, before the cut)");
    Line("  building its line table", bytes, table, cp, note);
}

void BenchCellless(const tabulon_test::TempDir& dir, size_t bytes) {
    const std::string path = dir / "cellless.html";
    long rows = 0;
    tabulon_test::WriteFile(path, MakeCellless(bytes, &rows));
    const double cp = CopyWithCp(path, dir / "cellless.copy");
    CZtFileHtmlSource source{CZtString(path.c_str())};
    CZtHtmlTagIterator it(&source, false);
    CZtString header;
    const auto start = Clock::now();
    const bool captured = CaptureHeader(source, it, header);
    const double seconds = Seconds(start);
    Line("CaptureHeader, rows without td", bytes, seconds, cp,
         std::to_string(rows) + " rows, " + (captured ? "CAPTURED (wrong)" : "no heading row"));
}

// The same search with a look ahead from every row, at row counts that
// double: its time grows fourfold per step; the scanner's doubles.
void BenchLookingFromEveryRow(const tabulon_test::TempDir& dir) {
    std::printf("rows without td, looking ahead from every row vs the scanner:\n");
    for (size_t bytes = 16 * 1024; bytes <= 128 * 1024; bytes *= 2) {
        const std::string path = dir / "few.html";
        long rows = 0;
        tabulon_test::WriteFile(path, MakeCellless(bytes, &rows));
        CZtFileHtmlSource source{CZtString(path.c_str())};
        CZtHtmlTagIterator every(&source, false);
        auto start = Clock::now();
        const bool literal = CaptureHeaderLookingFromEveryRow(every);
        const double slow = Seconds(start);
        CZtHtmlTagIterator it(&source, false);
        CZtString header;
        start = Clock::now();
        const bool fast = CaptureHeader(source, it, header);
        const double seconds = Seconds(start);
        std::printf("  %7ld rows  every row %8.3f s   scanner %8.5f s   %s\n", rows, slow, seconds,
                    literal == fast ? "same answer" : "ANSWERS DIFFER");
    }
}

// Rows whose first cell lies far ahead (empty rows before the one cell),
// cut one group per page: a look-ahead made afresh for every page walks to
// that cell again each time (rows x distance); the one the conversion keeps
// for the whole cut walks there once. Row counts double.
void BenchFarCellAcrossPages(const tabulon_test::TempDir& dir) {
    std::printf("empty rows before one far cell, one group per page, fresh vs kept look-ahead:\n");
    for (long rows = 4000; rows <= 16000; rows *= 2) {
        std::string text =
            "<html><body><table id=\"maintable\">\n"
            "<tr><td class=\"columnHeading\">h</td></tr>\n<tbody>\n";
        for (long i = 0; i < rows; ++i) {
            text += "<tr></tr>\n";
        }
        text += "<tr><td rowspan=\"1\">x</td></tr>\n</tbody></table></body></html>\n";
        const std::string path = dir / "far.html";
        tabulon_test::WriteFile(path, text);
        CZtFileHtmlSource source{CZtString(path.c_str())};
        double seconds[2] = {0, 0};
        long pages[2] = {0, 0};
        for (int kept = 0; kept < 2; ++kept) {
            CZtHtmlTagIterator it(&source, false);
            CZtString header;
            CZtString footer;
            if (!CaptureHeader(source, it, header) || !CaptureFooter(source, it, footer)) {
                std::printf("  NOT CAPTURED\n");
                return;
            }
            FirstCellProbe cells("rowspan");
            const auto start = Clock::now();
            for (;;) {
                CZtString page;
                const int count = kept ? ReadPageRows(source, it, 1, 1 << 20, page, cells)
                                       : ReadPageRows(source, it, 1, 1 << 20, page);
                if (count <= 0) {
                    break;
                }
                ++pages[kept];
            }
            seconds[kept] = Seconds(start);
        }
        std::printf("  %7ld rows  fresh %8.3f s   kept %8.5f s   %s\n", rows, seconds[0],
                    seconds[1], pages[0] == pages[1] ? "same pages" : "PAGES DIFFER");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::max(5L, std::atol(argv[1])) : 50;
    const size_t large = static_cast<size_t>(megabytes) << 20;
    const size_t small = large / 5;
    tabulon_test::TempDir dir;
    std::printf("scanner costs; ms/MB should stay flat from %ld MB to %ld MB\n", megabytes / 5,
                megabytes);
    for (const size_t bytes : {small, large}) {
        BenchCut(dir, bytes, true);
    }
    for (const size_t bytes : {small, large}) {
        BenchCut(dir, bytes, false);
    }
    for (const size_t bytes : {small, large}) {
        BenchCellless(dir, bytes);
    }
    BenchLookingFromEveryRow(dir);
    BenchFarCellAcrossPages(dir);
    return 0;
}
