// A whole conversion, in directory mode and in zip mode, beside `cp` of the
// same report and `zip -r -6` of the same pages, all measured in this run;
// and the peak memory of a conversion at two report sizes, which must not
// grow with the report.
//
//   bench_convert_bench [megabytes]   (default 200; the second size is a quarter)
//
// Each conversion runs in a child process of its own (this program started
// again with --child), so that its peak resident size (getrusage ru_maxrss)
// is the conversion's alone and not the generator's.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_timing.h"
#include "interop/report_converter.h"
#include "report_generator.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tabulon_bench::Clock;
using tabulon_bench::Seconds;
using tabulon_bench::TimeCommand;

// The tabulon tool's defaults.
constexpr int32_t kMaxPageBytes = 1 << 20;
constexpr int32_t kMaxRows = 1000;

unsigned g_pages = 0;
void CountPage(float) {
    ++g_pages;
}

// --child dir|zip INPUT OUTPUT: one conversion; prints "result seconds pages
// peak-kB" on one line.
int RunChild(const std::string& mode, const std::string& input, const std::string& output) {
    const std::u16string in = tabulon_test::ToU16(input);
    const std::u16string out = tabulon_test::ToU16(output);
    const auto start = Clock::now();
    const int result =
        tabulon::interop::ConvertReport(in.c_str(), u"Sales", out.c_str(), kMaxPageBytes, kMaxRows,
                                        mode == "zip", nullptr, 0, CountPage);
    const double seconds = Seconds(start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d %.6f %u %ld\n", result, seconds, g_pages, usage.ru_maxrss);
    return 0;
}

struct ChildFigures {
    int result = -1;
    double seconds = 0;
    unsigned pages = 0;
    long peakKb = 0;
};

ChildFigures RunConversion(const std::string& self, const std::string& mode,
                           const std::string& input, const std::string& output) {
    ChildFigures f;
    const std::string command =
        "'" + self + "' --child " + mode + " '" + input + "' '" + output + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%d %lf %u %ld", &f.result, &f.seconds, &f.pages, &f.peakKb) != 4) {
            f.result = -1;
        }
        pclose(pipe);
    }
    return f;
}

void Line(const char* what, double seconds, double mb, double cp, const char* extra = "") {
    std::printf("  %-30s %8.3f s %8.1f MB/s %7.2f x cp  %s\n", what, seconds, mb / seconds,
                seconds / cp, extra);
}

struct PeakFigures {
    long peakKb = -1;
    double lineTableKb = 0;
};

// The larger peak resident size of the two conversions, and the size of the
// report's line table (8 bytes a line), which the design lets grow with it.
PeakFigures BenchSize(const std::string& self, const fs::path& dir, size_t bytes) {
    const std::string input = (dir / "report.html").string();
    const tabulon_bench::GeneratedReport report = tabulon_bench::GenerateReport(input, bytes);
    if (report.groups == 0) {
        std::fprintf(stderr, "cannot write %s\n", input.c_str());
        return {};
    }
    const double mb = static_cast<double>(fs::file_size(input)) / (1 << 20);
    std::printf(
        "report of %.1f MB, %zu row groups, %zu lines (line table %.1f MB); pages of at most %d "
        "bytes and %d groups\n",
        mb, report.groups, report.lines, report.lines * 8.0 / (1 << 20), kMaxPageBytes, kMaxRows);

    const double cp = TimeCommand("cp '" + input + "' '" + (dir / "copy.html").string() + "'");
    fs::remove(dir / "copy.html");
    Line("cp of the report", cp, mb, cp);

    const fs::path outDir = dir / "out";
    fs::create_directories(outDir);
    const ChildFigures asDir = RunConversion(self, "dir", input, outDir.string());
    char extra[96];
    std::snprintf(extra, sizeof extra, "result %d, %u pages, peak %.1f MB", asDir.result,
                  asDir.pages, asDir.peakKb / 1024.0);
    Line("convert, directory mode", asDir.seconds, mb, cp, extra);

    double zipCmd = -1;
    if (std::system("command -v zip >/dev/null 2>&1") == 0) {
        zipCmd = TimeCommand("cd '" + (outDir / "Sales").string() + "' && zip -q -r -6 '" +
                             (dir / "baseline.zip").string() + "' .");
        fs::remove(dir / "baseline.zip");
    }
    fs::remove_all(outDir);

    const std::string zipPath = (dir / "sales.zip").string();
    const ChildFigures asZip = RunConversion(self, "zip", input, zipPath);
    std::snprintf(extra, sizeof extra, "result %d, %u pages, peak %.1f MB", asZip.result,
                  asZip.pages, asZip.peakKb / 1024.0);
    Line("convert, zip mode", asZip.seconds, mb, cp, extra);
    if (zipCmd >= 0) {
        std::snprintf(extra, sizeof extra, "zip mode is %.2f x this",
                      asZip.seconds / std::max(zipCmd, 1e-9));
        Line("zip -r -6 of the same pages", zipCmd, mb, cp, extra);
    }
    fs::remove(zipPath);
    fs::remove(input);
    return {std::max(asDir.peakKb, asZip.peakKb), report.lines * 8.0 / 1024};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") {
        return RunChild(argv[2], argv[3], argv[4]);
    }
    const long megabytes = argc > 1 ? std::max(8L, std::atol(argv[1])) : 200;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    tabulon_test::TempDir dir;
    if (dir.Path().empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    // Stage on the same file system as the output, as a host normally does.
    fs::create_directories(dir.Path() / "tmp");
    setenv("TMPDIR", (dir.Path() / "tmp").c_str(), 1);

    const size_t large = static_cast<size_t>(megabytes) << 20;
    const PeakFigures small = BenchSize(self, dir.Path(), large / 4);
    const PeakFigures big = BenchSize(self, dir.Path(), large);
    std::printf("peak resident size: %.1f MB at %ld MB, %.1f MB at %ld MB\n", small.peakKb / 1024.0,
                megabytes / 4, big.peakKb / 1024.0, megabytes);
    std::printf("  less the line table:  %.1f MB at %ld MB, %.1f MB at %ld MB\n",
                (small.peakKb - small.lineTableKb) / 1024.0, megabytes / 4,
                (big.peakKb - big.lineTableKb) / 1024.0, megabytes);
    return 0;
}
