// Full disks for real: small tmpfs file systems mounted as the temporary
// directory and as the destination, filled up at the moment that makes each
// step of a conversion the one that fails: writing a page (into the staging
// directory, or in zip mode into the archive at the destination), writing the
// index, finishing the archive, copying the result across to another file
// system.
// Every run must answer 2 with the temporary directory empty, nothing at the
// destination and the extra files back where they were.
//
// Mounting needs root; without it the test is skipped with a message. The
// platform layer's fault hook makes the same steps fail everywhere (the
// driver's and the staging tests inject ENOSPC into writes).
#if !defined(_WIN32)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "conversion_env.h"
#include "report_fixture.h"
#include "support/tmpfs_mount.h"

namespace e2e {
namespace {

using tabulon_test::TmpfsMount;

constexpr unsigned kGroups = 120;

int PagesOf(int32_t maxRows) {
    return static_cast<int>((kGroups + maxRows - 1) / maxRows);
}

// Writes a filler file into `dir` until the file system has no byte left.
void FillUp(const fs::path& dir) {
    const fs::path filler = dir / "filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    static const std::vector<char> chunk(1 << 16, 'f');
    for (size_t size = chunk.size(); size > 0; size /= 2) {
        while (write(fd, chunk.data(), size) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
    }
    close(fd);
}

// Fills the file system at `fillDir` after page `onPage` of the conversion.
struct Filling {
    fs::path fillDir;
    int onPage = 0;
    int pages = 0;
};
Filling g_filling;

void FillAfterPage(float) {
    if (++g_filling.pages == g_filling.onPage) {
        FillUp(g_filling.fillDir);
    }
}

class FullDisk : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        if (geteuid() != 0) {
            GTEST_SKIP() << "not root: no tmpfs can be mounted to fill up; the platform's fault "
                            "hook covers the same steps";
        }
        m_staging.emplace(Root(), "staging-fs", "2m");
        m_destination.emplace(Root(), "destination-fs", "2m");
        if (!m_staging->Mounted() || !m_destination->Mounted()) {
            const std::string error =
                m_staging->Mounted() ? m_destination->Error() : m_staging->Error();
            m_destination.reset();
            m_staging.reset();
            GTEST_SKIP() << "cannot mount a tmpfs here (" << error << ")";
        }
        fs::create_directory(StagingTmp());
        fs::create_directory(DestinationDir());
    }
    void TearDown() override {
        m_destination.reset();
        m_staging.reset();
        ConversionTest::TearDown();
    }

    fs::path StagingFs() const { return m_staging->Path(); }
    fs::path StagingTmp() const { return StagingFs() / "tmp"; }
    fs::path DestinationFs() const { return m_destination->Path(); }
    fs::path DestinationDir() const { return DestinationFs() / "out"; }

    struct Run {
        std::string what;
        bool zip = false;
        fs::path tmp;      // TMPDIR
        fs::path out;      // the destination directory
        fs::path fillDir;  // the file system filled up
        int fillAfterPage = 0;
        int32_t maxRows = 1;
        int expectPagesAtMost = 0;  // the callbacks seen: pages written
    };

    // One conversion with two extra files on the disk; checks the outcome.
    void Expect2AndNothingLeft(const ReportPieces& report, const Run& run) {
        SCOPED_TRACE(run.what);
        const std::string input = WriteReport("r.html", report.Text());
        const fs::path logo = In() / "logo.png";
        const fs::path style = In() / "style.css";
        tabulon_test::WriteFile(logo, "png bytes");
        tabulon_test::WriteFile(style, "css bytes");
        tabulon_test::ScopedEnv tmpdir("TMPDIR", run.tmp);
        g_filling = Filling{run.fillDir, run.fillAfterPage, 0};
        ConvertArgs args(input, "Full", run.zip ? (run.out / "r.zip").string() : run.out.string());
        args.zip = run.zip;
        args.maxRowsPerPage = run.maxRows;
        args.extras = {logo.string(), style.string()};
        args.progress = FillAfterPage;
        const int result = Convert(args);
        ++m_runs;
        if (result == ConvertOutputError) {
            ++m_answered2;
        }
        EXPECT_EQ(result, ConvertOutputError);
        EXPECT_LE(g_filling.pages, run.expectPagesAtMost);
        EXPECT_EQ(EntryNames(run.tmp), std::vector<std::string>{}) << "left in TMPDIR";
        EXPECT_EQ(EntryNames(run.out), std::vector<std::string>{}) << "left at the destination";
        EXPECT_EQ(tabulon_test::ReadFile(logo), "png bytes");
        EXPECT_EQ(tabulon_test::ReadFile(style), "css bytes");
        std::error_code ec;
        fs::remove(run.fillDir / "filler", ec);
        for (const auto& entry : fs::directory_iterator(run.out, ec)) {
            fs::remove_all(entry.path(), ec);  // one failure must not spoil the next run
        }
    }

    void ExpectPackingFails(const ReportPieces& report) {
        for (int k : {1, PagesOf(10)}) {
            Run run{"packing, full after page " + std::to_string(k),
                    true,
                    StagingTmp(),
                    DestinationDir(),
                    DestinationFs(),
                    k,
                    10,
                    PagesOf(10)};
            Expect2AndNothingLeft(report, run);
        }
    }

    int m_runs = 0;
    int m_answered2 = 0;

  private:
    std::optional<TmpfsMount> m_staging;
    std::optional<TmpfsMount> m_destination;
};

TEST_F(FullDisk, EveryStepThatMeetsAFullDiskGives2AndLeavesNothing) {
    const ReportPieces report = MakeLongReport(kGroups);
    int pageRuns = 0;
    // Page writing: the temporary directory's file system fills up after
    // page k; page k + 1 cannot be written.
    // Zip mode stages nothing: its pages go into the archive beside the
    // output, whose file system fills up; they are gathered and compressed
    // ahead, so later pages may still be cut before a write meets the full
    // disk.
    for (const int32_t maxRows : {10, 1}) {
        const int pages = PagesOf(maxRows);
        for (int k = 1; k < pages; ++k) {
            Expect2AndNothingLeft(
                report, {"page " + std::to_string(k + 1) + " of " + std::to_string(pages), false,
                         StagingTmp(), Out(), StagingFs(), k, maxRows, k});
            Expect2AndNothingLeft(
                report, {"page " + std::to_string(k + 1) + " of " + std::to_string(pages) + ", zip",
                         true, StagingTmp(), DestinationDir(), DestinationFs(), k, maxRows, pages});
            pageRuns += 2;
        }
    }
    // Index writing: full after the last page.
    Expect2AndNothingLeft(
        report, {"index", false, StagingTmp(), Out(), StagingFs(), PagesOf(10), 10, PagesOf(10)});
    Expect2AndNothingLeft(report, {"index, zip", true, StagingTmp(), DestinationDir(),
                                   DestinationFs(), PagesOf(10), 10, PagesOf(10)});
    // Packing: the archive's file system fills up while the pages are cut.
    ExpectPackingFails(report);
    // Delivery across file systems: the staging directory is copied to the
    // destination's file system, which is full.
    for (int k : {1, PagesOf(10)}) {
        Expect2AndNothingLeft(
            report, {"copy across, full after page " + std::to_string(k), false, StagingTmp(),
                     DestinationDir(), DestinationFs(), k, 10, PagesOf(10)});
    }
    std::printf("full disk: %d runs (%d with the page writing failing), %d answered 2\n", m_runs,
                pageRuns, m_answered2);
    RecordProperty("runs", m_runs);
}

// A file system too small for the pages from the start, with nothing filled
// in by the test: the temporary directory in directory mode, the
// destination in zip mode.
TEST_F(FullDisk, ATemporaryDirectoryTooSmallForThePagesGives2) {
    TmpfsMount tiny(Root(), "tiny-fs", "16k");
    ASSERT_TRUE(tiny.Mounted()) << tiny.Error();
    fs::create_directory(tiny.Path() / "tmp");
    const ReportPieces report = MakeLongReport(kGroups);
    Expect2AndNothingLeft(report, {"16 KiB temporary directory", false, tiny.Path() / "tmp", Out(),
                                   tiny.Path(), 0, 1, PagesOf(1) - 1});
    Expect2AndNothingLeft(report, {"16 KiB destination, zip", true, StagingTmp(),
                                   tiny.Path() / "tmp", tiny.Path(), 0, 1, PagesOf(1)});
}

}  // namespace
}  // namespace e2e
#else
#include <gtest/gtest.h>

namespace e2e {
TEST(FullDisk, EveryStepThatMeetsAFullDiskGives2AndLeavesNothing) {
    GTEST_SKIP() << "POSIX only: mounts tmpfs file systems (Linux); the fault-hook sweeps cover "
                    "the same steps on Windows";
}
TEST(FullDisk, ATemporaryDirectoryTooSmallForThePagesGives2) {
    GTEST_SKIP() << "POSIX only: mounts tmpfs file systems (Linux); the fault-hook sweeps cover "
                    "the same steps on Windows";
}
}  // namespace e2e
#endif
