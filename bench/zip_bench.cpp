// Packing a staging directory of generated pages into an archive with
// CVnZip::ZipDirectory, beside `zip -r -6` of the same pages measured in the
// same run (deflate level 6 is zlib's default, the level the writer uses).
//
//   bench_zip_bench [pages] [kilobytes per page] [runs]   (default 400 128 3)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_timing.h"
#include "packaging/vn_zip.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tabulon_bench::Clock;
using tabulon_bench::Seconds;

// A page as the converter writes it: the report's header, a run of row
// groups with varying numbers, the footer.
std::string MakePage(int page, size_t bytes) {
    std::string text =
        "<html><head><style>td { border: 1px solid #ccc; }</style></head><body>\n"
        "<table id=\"maintable\">\n<tr><td class=\"columnHeading\">Name</td>"
        "<td class=\"columnHeading\">Value</td></tr>\n<tbody>\n";
    // The size is tested before each group is added, so a page runs past `bytes` by at most part
    // of one group plus the closing tags. With `bytes` at 0 the page is only its header and
    // footer.
    for (int row = 0; text.size() < bytes; ++row) {
        // Group numbers differ from page to page as long as a page holds fewer than 100,000
        // groups: page 2, row 5 gives 200005.
        const int n = page * 100'000 + row;
        text += "<tr><td rowspan=\"2\" class=\"c\">group " + std::to_string(n) + "</td><td>" +
                std::to_string(n * 7919 % 1'000'003) + "</td></tr>\n<tr><td>" +
                std::to_string(n % 97) + " items</td></tr>\n";
    }
    text += "</tbody></table></body></html>\n";
    return text;
}

// Turns every slash into a backslash, so /tmp/a/stage becomes \tmp\a\stage, the form in which main
// hands its paths to CVnZip.
std::string WindowsForm(const fs::path& path) {
    std::string text = path.string();
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 400;
    const size_t pageBytes = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 128) * 1024;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;

    tabulon_test::TempDir dir;
    const fs::path stage = dir.Path() / "stage";
    fs::create_directories(stage / "Report");
    // Counts the bytes before compression, index included. Both MiB/s figures divide this total by
    // the time, so they are rates of input read, not of archive written.
    uintmax_t total = 0;
    std::string index = "<html><body><h1>Conversion Index</h1>\n";
    for (int page = 0; page < pages; ++page) {
        const std::string name = "Report_" + std::to_string(page) + ".html";
        const std::string text = MakePage(page, pageBytes);
        tabulon_test::WriteFile(stage / "Report" / name, text);
        total += text.size();
        index += "<a href=\"Report/" + name + "\">page</a>\n";
    }
    tabulon_test::WriteFile(stage / "index.html", index);
    total += index.size();
    const double megabytes = static_cast<double>(total) / (1024.0 * 1024.0);
    std::printf("%d pages of %zu KiB, %.1f MiB in all; best of %d runs\n", pages, pageBytes / 1024,
                megabytes, runs);

    const fs::path ours = dir.Path() / "ours.zip";
    const CZtString root((WindowsForm(stage) + "\\").c_str());
    const CZtString zipPath(WindowsForm(ours).c_str());
    // Starts above any real time, so the first run replaces it. The minimum is kept because other
    // load on the machine can only lengthen a run.
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        // Each run gets a new object, built before the clock starts and destroyed after the time
        // is taken, so neither step is counted.
        CVnZip zip;
        const auto start = Clock::now();
        if (!zip.ZipDirectory(root, zipPath)) {
            std::fprintf(stderr, "ZipDirectory failed: %s\n", zip.GetLastError().GetText());
            return 1;
        }
        const double took = Seconds(start);
        best = took < best ? took : best;
    }
    std::printf("CVnZip::ZipDirectory  %8.3f s  %7.1f MiB/s  archive %ju bytes\n", best,
                megabytes / best, static_cast<uintmax_t>(fs::file_size(ours)));

    // The shell's `command -v` gives a nonzero status when zip is not found. That skips the
    // comparison but still exits with 0, as the library's own figure is already printed.
    if (std::system("command -v zip >/dev/null 2>&1") != 0) {
        std::printf("zip -r -6              skipped: zip is not installed\n");
        return 0;
    }
    const fs::path theirs = dir.Path() / "theirs.zip";
    // Changing into the stage makes the stored names relative to it. The archive path is resolved
    // after that `cd`, so it must be absolute, and it lies beside the stage so that zip does not
    // pack its own output.
    const std::string command =
        "cd '" + stage.string() + "' && zip -q -r -6 '" + theirs.string() + "' .";
    double baseline = 1e30;
    for (int run = 0; run < runs; ++run) {
        // zip updates an archive that already exists instead of starting over, so the last one is
        // removed first, outside the timed span.
        fs::remove(theirs);
        // This span also covers starting the shell and the zip process, which the in-process runs
        // above do not pay for.
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "zip failed\n");
            return 1;
        }
        const double took = Seconds(start);
        baseline = took < baseline ? took : baseline;
    }
    std::printf("zip -r -6              %8.3f s  %7.1f MiB/s  archive %ju bytes\n", baseline,
                megabytes / baseline, static_cast<uintmax_t>(fs::file_size(theirs)));
    // Below 1 the library is faster: 0.5 s against 1.0 s prints 0.50.
    std::printf("ratio ours/zip         %8.2f\n", best / baseline);
    return 0;
}
