// Costs of reading a report: building the line table, fetching lines, finding
// lines by offset, and walking every tag the way the table scanner does, on a
// report of many short lines and on the same report minified onto one line.
// Each figure stands beside `cp` of the same file, measured in the same run.
//
//   bench_html_source_bench [megabytes]   (default 50)
//   bench_html_source_bench --table-of FILE | --readline-of FILE
//       only builds the line table of FILE, or only reads FILE line by line
//       with ReadLine: run under `strace -c -e trace=read` to count the reads.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "files/zt_file.h"
#include "html/html_source.h"
#include "html/line_table.h"
#include "html/tag_iterator.h"
#include "support/temp_dir.h"

namespace {

using tabulon_bench::Clock;
using tabulon_bench::CopyWithCp;
using tabulon_bench::Seconds;

// A matrix report of `bytes` bytes: row groups of two rows, one tag per line
// or all on one line.
std::string MakeReport(size_t bytes, bool oneLine) {
    const char* nl = oneLine ? "" : "\n";
    std::string text = std::string("<html><body><table id=\"maintable\">") + nl +
                       "<tr><td class=\"columnHeading\">Name</td></tr>" + nl + "<tbody>" + nl;
    for (int group = 0; text.size() < bytes; ++group) {
        text += "<tr><td rowspan=\"2\" class=\"c\">group " + std::to_string(group) + "</td>" +
                "<td>caf\xE9 \x93value\x94</td></tr>" + nl + "<tr><td>second row</td></tr>" + nl;
    }
    text += std::string("</tbody></table></body></html>") + nl;
    return text;
}

// The scanner's walk: for every tr, a probe copy looks for the first td and
// its rowspan, then the row is closed by depth.
long WalkRows(CZtFileHtmlSource* source) {
    CZtHtmlTagIterator it(source, false);
    const CZtString tr("tr");
    const CZtString td("td");
    const CZtString rowspan("rowspan");
    long rows = 0;
    while (it.NextTagNamed(tr)) {
        if (it.m_tagKind != CZtHtmlTagIterator::kOpening) {
            continue;
        }
        CZtHtmlTagIterator probe(it);
        if (probe.NextTagNamed(td)) {
            probe.NextAttributeNamed(rowspan);
        }
        if (it.FindClosingTag()) {
            ++rows;
        }
    }
    return rows;
}

// The line table as 255-byte line reads build it, for comparison.
long LinesByReadLine(const std::string& path) {
    CZtFile file{CZtString(path.c_str())};
    long lines = 0;
    if (file.OpenRead()) {
        CZtString line;
        while (file.ReadLine(line) > 0) {
            ++lines;
        }
    }
    return lines;
}

tabulon::html::LineEntry EntryOf(const CZtFileHtmlSource& source, int line) {
    tabulon::html::LineEntry entry{};
    source.GetLineTable().GetItem(static_cast<uint32_t>(line) + 1, &entry);
    return entry;
}

void Report(const char* what, double seconds, double cpSeconds, const char* note = "") {
    std::printf("  %-44s %9.3f s  %7.1f x cp  %s\n", what, seconds, seconds / cpSeconds, note);
}

void BenchReport(const tabulon_test::TempDir& dir, const std::string& name, size_t bytes,
                 bool oneLine) {
    const std::string path = dir / name;
    tabulon_test::WriteFile(path, MakeReport(bytes, oneLine));
    const double cp = CopyWithCp(path, dir / (name + ".copy"));
    std::printf("%s: %zu MB %s; cp %.3f s\n", name.c_str(), bytes >> 20,
                oneLine ? "on one line" : "of short lines", cp);

    auto start = Clock::now();
    CZtFileHtmlSource source{CZtString(path.c_str())};
    Report("build line table (block reads)", Seconds(start), cp);
    start = Clock::now();
    const long byReadLine = LinesByReadLine(path);
    Report("same lines by ReadLine (255-byte reads)", Seconds(start), cp);
    if (byReadLine != source.GetLineCount()) {
        std::printf("  MISMATCH: %ld lines by ReadLine, %d in the table\n", byReadLine,
                    source.GetLineCount());
    }

    start = Clock::now();
    const long rows = WalkRows(&source);
    char note[64];
    std::snprintf(note, sizeof note, "%ld rows", rows);
    Report("walk rows with probe and closing tag", Seconds(start), cp, note);

    const int lines = source.GetLineCount();
    const int kFetches = 1000000;
    int length = 0;
    start = Clock::now();
    for (int i = 0; i < kFetches; ++i) {
        source.GetLine(lines / 2 + (i & 1), length);  // two lines in turn
    }
    const double again = Seconds(start);
    std::printf("  %-44s %9.1f ns per call\n", "GetLine of two lines in turn",
                again * 1e9 / kFetches);
    // The disk read each of those calls would cost without the cache: a seek
    // and a read of the same line's bytes.
    {
        CZtFile file{CZtString(path.c_str())};
        const tabulon::html::LineEntry entry = EntryOf(source, lines / 2);
        std::vector<char> buffer(entry.end - entry.start);
        // About 1 GiB read in all, also when the line is the whole report.
        const int kReads = static_cast<int>(
            std::clamp<size_t>((size_t{1} << 30) / std::max<size_t>(buffer.size(), 1), 10, 100000));
        long got = 0;
        if (file.OpenRead()) {
            start = Clock::now();
            for (int i = 0; i < kReads; ++i) {
                file.Seek(entry.start);
                got += file.Read(buffer.data(), static_cast<unsigned>(buffer.size()));
            }
            std::printf("  %-44s %9.1f ns per call (%ld bytes)\n",
                        "  baseline: Seek + Read of that line", Seconds(start) * 1e9 / kReads,
                        got / kReads);
        }
    }

    std::mt19937 random(1);
    std::uniform_int_distribution<unsigned> offsets(0, source.GetSize() - 1);
    long found = 0;
    start = Clock::now();
    for (int i = 0; i < kFetches; ++i) {
        found += source.LineOfOffset(offsets(random)) >= 0;
    }
    const double lookups = Seconds(start);
    std::printf("  %-44s %9.1f ns per call over %d lines\n", "LineOfOffset at random offsets",
                lookups * 1e9 / kFetches, lines);
    if (found != kFetches) {
        std::printf("  MISMATCH: %ld offsets found\n", found);
    }
}

// LineOfOffset and OffsetInLine over tables of 10^3 to 10^7 lines, beside a
// walk of the table from its first entry: the binary search grows by a few
// nanoseconds per tenfold, the walk tenfold.
void BenchLookupScaling(const tabulon_test::TempDir& dir) {
    std::printf("LineOfOffset + OffsetInLine by number of lines (random offsets):\n");
    for (long lines = 1000; lines <= 10000000; lines *= 10) {
        const std::string path = dir / "lookups.html";
        std::string text;
        text.reserve(static_cast<size_t>(lines) * 5);
        for (long i = 0; i < lines; ++i) {
            text += (i & 1) ? "<p>\n" : "<b>x\n";
        }
        tabulon_test::WriteFile(path, text);
        CZtFileHtmlSource source{CZtString(path.c_str())};
        std::vector<tabulon::html::LineEntry> table;
        for (int i = 0; i < source.GetLineCount(); ++i) {
            table.push_back(EntryOf(source, i));
        }
        std::mt19937 random(3);
        std::uniform_int_distribution<unsigned> offsets(0, source.GetSize() - 1);
        const int kCalls = 1000000;
        long sum = 0;
        auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            const unsigned offset = offsets(random);
            const int line = source.LineOfOffset(offset);
            sum += line + source.OffsetInLine(line, offset);
        }
        const double fast = Seconds(start) * 1e9 / kCalls;
        // The walk is timed on fewer calls; it is slow enough to measure.
        const int kWalks = static_cast<int>(std::max(20L, 200000000L / lines));
        long walkSum = 0;
        start = Clock::now();
        for (int i = 0; i < kWalks; ++i) {
            const unsigned offset = offsets(random);
            for (size_t k = 0; k < table.size(); ++k) {
                if (table[k].start <= offset && offset <= table[k].end) {
                    walkSum += static_cast<long>(k);
                    break;
                }
            }
        }
        const double walk = Seconds(start) * 1e9 / kWalks;
        std::printf(
            "  %9d lines   binary search %7.1f ns   walk from the start %12.1f ns  (%ld %ld)\n",
            source.GetLineCount(), fast, walk, sum & 1, walkSum & 1);
    }
}

// Walk time per megabyte of a one-line report at growing sizes: flat when the
// walk is proportional to the size.
void BenchLineScaling(const tabulon_test::TempDir& dir, size_t maxBytes) {
    std::printf("one-line walk at growing sizes:\n");
    for (size_t bytes = maxBytes / 8; bytes <= maxBytes; bytes *= 2) {
        const std::string path = dir / "scaling.html";
        tabulon_test::WriteFile(path, MakeReport(bytes, true));
        const double cp = CopyWithCp(path, dir / "scaling.copy");
        CZtFileHtmlSource source{CZtString(path.c_str())};
        const auto start = Clock::now();
        WalkRows(&source);
        const double walk = Seconds(start);
        std::printf("  %6zu MB  walk %7.3f s  %6.1f ms/MB   cp %6.3f s\n", bytes >> 20, walk,
                    walk * 1e3 / static_cast<double>(bytes >> 20), cp);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--table-of") == 0) {
        CZtFileHtmlSource source{CZtString(argv[2])};
        std::printf("%d lines\n", source.GetLineCount());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--readline-of") == 0) {
        std::printf("%ld lines\n", LinesByReadLine(argv[2]));
        return 0;
    }
    const long megabytes = argc > 1 ? std::max(8L, std::atol(argv[1])) : 50;
    const size_t bytes = static_cast<size_t>(megabytes) << 20;
    tabulon_test::TempDir dir;
    BenchReport(dir, "lines.html", bytes, false);
    BenchReport(dir, "minified.html", bytes, true);
    BenchLineScaling(dir, bytes);
    BenchLookupScaling(dir);
    return 0;
}
