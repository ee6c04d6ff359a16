// Load: a thousand conversions in one process, as a long-running host makes
// them. Nothing may accumulate: the open descriptors after the last are those
// after the tenth, resident memory stays within 1 MiB of what it was then,
// and the temporary directory is empty.
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "conversion_env.h"
#include "report_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define TABULON_TEST_KEEPS_FREED_MEMORY 1  // the sanitizer's quarantine holds it
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABULON_TEST_KEEPS_FREED_MEMORY 1
#endif
#endif

namespace e2e {
namespace {

constexpr int kConversions = 1000;
constexpr int kBaseline = 10;  // after this many, the process has settled

size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// Resident set size in bytes, from /proc/self/statm.
long long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

class Load : public ConversionTest {};

TEST_F(Load, AThousandConversionsLeaveNoDescriptorMemoryOrFileBehind) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const fs::path extra = In() / "logo.png";
    size_t descriptorsAtBaseline = 0;
    long long residentAtBaseline = 0;
    int failures = 0;
    for (int i = 1; i <= kConversions; ++i) {
        const bool zip = i % 2 == 0;
        tabulon_test::WriteFile(extra, "png");
        ConvertArgs args(input, "Q1 Results", zip ? (Out() / "r.zip").string() : Out().string());
        args.zip = zip;
        args.maxRowsPerPage = 2;
        args.extras = {extra.string()};
        if (Convert(args) != ConvertSuccess) {
            ++failures;
        }
        fs::remove_all(Out());
        fs::create_directory(Out());
        if (i == kBaseline) {
            descriptorsAtBaseline = OpenDescriptors();
            residentAtBaseline = ResidentBytes();
        }
    }
    const size_t descriptors = OpenDescriptors();
    const long long resident = ResidentBytes();
    std::printf(
        "load: %d conversions; descriptors %zu after %d, %zu after %d; resident %.2f MiB "
        "after %d, %.2f MiB after %d (%+lld KiB)\n",
        kConversions, descriptorsAtBaseline, kBaseline, descriptors, kConversions,
        residentAtBaseline / 1048576.0, kBaseline, resident / 1048576.0, kConversions,
        (resident - residentAtBaseline) / 1024);
    RecordProperty("descriptors", static_cast<int>(descriptors));
    RecordProperty("residentGrowthKiB", static_cast<int>((resident - residentAtBaseline) / 1024));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(descriptors, descriptorsAtBaseline);
#if defined(TABULON_TEST_KEEPS_FREED_MEMORY)
    std::printf("load: resident memory not judged: the sanitizer keeps freed memory\n");
#else
    EXPECT_LE(resident - residentAtBaseline, 1 << 20);
#endif
    ExpectNoStaging();
}

}  // namespace
}  // namespace e2e
#else
#include <gtest/gtest.h>

namespace e2e {
TEST(Load, AThousandConversionsLeaveNoDescriptorMemoryOrFileBehind) {
    GTEST_SKIP() << "POSIX only: reads resident memory and descriptors from /proc";
}
}  // namespace e2e
#endif
