// Hosts as they are: a server near its descriptor limit, a worker thread
// with a small stack, extra files that are symbolic links. Through the
// exported function; each run either delivers exactly what an unhindered run
// delivers, or answers 1 or 2 with nothing lost and nothing left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "conversion_env.h"
#include "delivered_tree.h"
#include "report_fixture.h"
#include "support/portable.h"
#include "zip_reader.h"

namespace e2e {
namespace {

const RowRanges kPairs = {{1, 2}, {3, 4}, {5, 5}};
const std::string kOldArchive = "PK\x05\x06 the caller's archive";

class HostLimits : public ConversionTest {
  protected:
    // What the output holds, by path relative to the output directory (zip
    // mode: entry names with '/' for the separator, under the archive's name).
    std::map<std::string, std::string> Delivered(bool zip) const {
        std::map<std::string, std::string> files;
        if (!zip) {
            for (const auto& [path, bytes] : ReadTree(Out())) {
                if (path.back() != '/') {
                    files[path] = bytes;
                }
            }
            return files;
        }
        std::vector<ZipEntry> entries;
        std::string error;
        EXPECT_TRUE(ReadZip((Out() / "r.zip").string(), &entries, &error)) << error;
        for (const ZipEntry& entry : entries) {
            std::string name = entry.name;
            for (char& c : name) {
                c = c == '\\' ? '/' : c;
            }
            files["r.zip/" + name] = entry.data;
        }
        return files;
    }

    // The files a conversion of `report` with the extra file logo.png holding
    // `logo` delivers.
    static std::map<std::string, std::string> Expected(const ReportPieces& report, bool zip,
                                                       const std::string& logo) {
        std::map<std::string, std::string> files;
        for (const auto& [path, bytes] : ExpectedTree("N", "N", "N", report, kPairs)) {
            if (path.back() != '/') {
                files[zip ? "r.zip/" + path.substr(2) : path] = bytes;
            }
        }
        files[zip ? "r.zip/N/logo.png" : "N/N/logo.png"] = logo;
        return files;
    }

    ConvertArgs Args(const std::string& input, bool zip, const fs::path& extra) const {
        ConvertArgs args(input, "N", zip ? (Out() / "r.zip").string() : Out().string());
        args.zip = zip;
        args.maxRowsPerPage = 2;
        args.extras = {extra.string()};
        return args;
    }

    void Reset(bool zip, const fs::path& extra) const {
        fs::remove_all(Out());
        fs::create_directories(Out());
        if (zip) {
            tabulon_test::WriteFile(Out() / "r.zip", kOldArchive);
        }
        tabulon_test::WriteFile(extra, "png bytes");
    }

    // A success delivered exactly `expected` and took the extra file; any
    // other answer is 1 or 2 and changed nothing at the output or the extra
    // file. The caller looks at the staging directory.
    void ExpectAllOrNothing(int result, bool zip, const fs::path& extra,
                            const std::map<std::string, std::string>& expected) const {
        if (result == ConvertSuccess) {
            EXPECT_EQ(Delivered(zip), expected);
            EXPECT_FALSE(fs::exists(extra));
            return;
        }
        EXPECT_TRUE(result == ConvertOutputError || result == ConvertInputError) << result;
        EXPECT_EQ(EntryNames(Out()),
                  zip ? std::vector<std::string>{"r.zip"} : std::vector<std::string>{});
        if (zip) {
            EXPECT_EQ(tabulon_test::ReadFile(Out() / "r.zip"), kOldArchive);
        }
        EXPECT_EQ(tabulon_test::ReadFile(extra), "png bytes");
    }
};

#if !defined(_WIN32)
// With only a few descriptors left, a listing, a copy or a packing step may
// find none: never taken for an empty directory or the end of one.
TEST_F(HostLimits, NearTheDescriptorLimitAConversionDeliversAllOrNothing) {
    TABULON_SKIP_UNDER_SANITIZERS("their checks need descriptors the test leaves none of");
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const fs::path extra = In() / "logo.png";
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "directory");
        const auto expected = Expected(report, zip, "png bytes");
        int delivered = 0;
        for (int spare : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE(spare);
            Reset(zip, extra);
            const int result = tabulon_test::RunInChildWithSpareDescriptors(
                spare, [&] { return Convert(Args(input, zip, extra)); });
            delivered += result == ConvertSuccess ? 1 : 0;
            ExpectAllOrNothing(result, zip, extra, expected);
            ExpectNoStaging();
            if (spare == 8) {
                EXPECT_EQ(result, ConvertSuccess) << "enough descriptors for a conversion";
            }
        }
        std::printf("%s: %d of 5 descriptor limits delivered\n", zip ? "zip" : "directory",
                    delivered);
    }
}

// The staging directory on another file system: the result is copied across,
// which lists it.
TEST_F(HostLimits, NearTheDescriptorLimitACopyAcrossFileSystemsDeliversAllOrNothing) {
    TABULON_SKIP_UNDER_SANITIZERS("their checks need descriptors the test leaves none of");
    struct stat shm {};
    struct stat out {};
    if (stat("/dev/shm", &shm) != 0 || stat(Out().c_str(), &out) != 0 || shm.st_dev == out.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm to stage on";
    }
    const fs::path staging = tabulon_test::MakeUniqueDirectory("/dev/shm", "tabulon-limits-");
    ASSERT_FALSE(staging.empty());
    tabulon_test::ScopedEnv tmpdir("TMPDIR", staging);
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const fs::path extra = In() / "logo.png";
    const auto expected = Expected(report, false, "png bytes");
    for (int spare : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(spare);
        Reset(false, extra);
        const int result = tabulon_test::RunInChildWithSpareDescriptors(
            spare, [&] { return Convert(Args(input, false, extra)); });
        ExpectAllOrNothing(result, false, extra, expected);
        EXPECT_EQ(EntryNames(staging), std::vector<std::string>{});
        if (spare == 8) {
            EXPECT_EQ(result, ConvertSuccess);
        }
    }
    fs::remove_all(staging);
}
#else
TEST_F(HostLimits, NearTheDescriptorLimitAConversionDeliversAllOrNothing) {
    GTEST_SKIP() << "POSIX only: limits the descriptors of a child process with setrlimit; the "
                    "fault hook's sweeps of listings and opens cover the same steps on Windows";
}
#endif

// musl's default thread stack, and many a host's worker pool's: nothing of
// the conversion keeps large buffers on the stack.
TEST_F(HostLimits, AConversionRunsOnAThreadWithA128KiBStack) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const fs::path extra = In() / "logo.png";
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "directory");
        Reset(zip, extra);
        int result = -1;
        ASSERT_TRUE(tabulon_test::RunOnThreadWithStack(
            128 * 1024, [&] { result = Convert(Args(input, zip, extra)); }));
        EXPECT_EQ(result, ConvertSuccess);
        EXPECT_EQ(Delivered(zip), Expected(report, zip, "png bytes"));
        ExpectNoStaging();
    }
}

// A link handed over as an extra file: what it points at is delivered (a
// relative link moved as it is would dangle; packed, it would be no file),
// and the link itself is what leaves the caller's place. A link to nothing
// is refused and stays.
TEST_F(HostLimits, AnExtraFileThatIsALinkDeliversWhatItPointsAt) {
    TABULON_POSIX_ONLY(
        "creates symbolic links with std::filesystem, not implemented by mingw under Wine");
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const fs::path assets = Root() / "assets";
    fs::create_directories(assets / "deeper");
    tabulon_test::WriteFile(assets / "deeper" / "real.png", "the real bytes");
    const fs::path link = In() / "logo.png";
    struct Case {
        const char* what;
        fs::path target;  // as the link holds it
    };
    const Case cases[] = {
        {"relative", fs::path("..") / "assets" / "deeper" / "real.png"},
        {"absolute", assets / "deeper" / "real.png"},
        {"a link to a link", In() / "hop.png"},
    };
    fs::create_symlink(assets / "deeper" / "real.png", In() / "hop.png");
    for (bool zip : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zip ? "zip, " : "directory, ") + c.what);
            Reset(zip, In() / "unused.png");
            fs::remove(link);
            fs::create_symlink(c.target, link);
            ASSERT_EQ(Convert(Args(input, zip, link)), ConvertSuccess);
            EXPECT_EQ(Delivered(zip), Expected(report, zip, "the real bytes"));
            if (!zip) {
                EXPECT_FALSE(fs::is_symlink(Out() / "N" / "N" / "logo.png"));
            }
            EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link leaves its place";
            EXPECT_EQ(tabulon_test::ReadFile(assets / "deeper" / "real.png"), "the real bytes");
            EXPECT_TRUE(fs::is_symlink(In() / "hop.png"));
            ExpectNoStaging();
        }
        SCOPED_TRACE(zip ? "zip, dangling" : "directory, dangling");
        Reset(zip, In() / "unused.png");
        fs::create_symlink(assets / "none.png", link);
        EXPECT_EQ(Convert(Args(input, zip, link)), ConvertOutputError);
        EXPECT_TRUE(fs::is_symlink(link)) << "given back";
        EXPECT_EQ(EntryNames(Out()),
                  zip ? std::vector<std::string>{"r.zip"} : std::vector<std::string>{});
        ExpectNoStaging();
        fs::remove(link);
    }
}

}  // namespace
}  // namespace e2e
