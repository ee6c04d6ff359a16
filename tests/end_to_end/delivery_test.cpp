// Delivery: numbered directory names, modes, extra files beside the pages,
// and delivery onto another file system than the temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "conversion_env.h"
#include "delivered_tree.h"
#include "report_fixture.h"
#include "support/long_path.h"
#include "support/other_volume.h"
#include "support/portable.h"

namespace e2e {
namespace {

class Delivery : public ConversionTest {};

const RowRanges kPairs = {{1, 2}, {3, 4}, {5, 5}};

TEST_F(Delivery, DirectoryModeTakesTheFirstFreeNumberedName) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    // A file that holds the plain name counts as taken, like a directory.
    const fs::path withFile = Out() / "file";
    fs::create_directory(withFile);
    tabulon_test::WriteFile(withFile / "Q1 Results", "not mine");
    struct Case {
        fs::path out;
        const char* delivered;
    };
    const Case cases[] = {{Out(), "Q1 Results"},
                          {Out(), "Q1 Results1"},
                          {Out(), "Q1 Results2"},
                          {withFile, "Q1 Results1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delivered);
        ConvertArgs args(input, "Q1 Results", c.out.string());
        args.maxRowsPerPage = 2;
        ASSERT_EQ(Convert(args), ConvertSuccess);
        const auto tree = ReadTree(c.out / c.delivered);
        auto expected = ExpectedTree(".", "Q1 Results", "Q1 Results", report, kPairs);
        std::map<std::string, std::string> relative;
        for (const auto& [path, bytes] : expected) {
            if (path != "./") {
                relative[path.substr(2)] = bytes;
            }
        }
        EXPECT_EQ(tree, relative);
        ExpectNoStaging();
    }
    EXPECT_EQ(EntryNames(Out()),
              (std::vector<std::string>{"Q1 Results", "Q1 Results1", "Q1 Results2", "file"}));
    EXPECT_EQ(tabulon_test::ReadFile(withFile / "Q1 Results"), "not mine");
}

// A relative output directory of one character ("n", ".") is a directory
// like any other: the result lands inside it, not beside it as "nN".
TEST_F(Delivery, OneCharacterOutputDirectoriesReceiveTheResult) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const fs::path before = fs::current_path();
    fs::current_path(Out());
    fs::create_directory("n");
    for (const char* output : {"n", "."}) {
        ConvertArgs args(input, "Q", output);
        args.maxRowsPerPage = 2;
        EXPECT_EQ(Convert(args), ConvertSuccess) << output;
    }
    fs::current_path(before);
    EXPECT_EQ(EntryNames(Out()), (std::vector<std::string>{"Q", "n"}));
    EXPECT_EQ(EntryNames(Out() / "n"), std::vector<std::string>{"Q"});
    for (const fs::path& delivered : {Out() / "Q", Out() / "n" / "Q"}) {
        const auto tree = ReadTree(delivered);
        std::map<std::string, std::string> expected;
        for (const auto& [path, bytes] : ExpectedTree(".", "Q", "Q", report, kPairs)) {
            if (path != "./") {
                expected[path.substr(2)] = bytes;
            }
        }
        EXPECT_EQ(tree, expected) << delivered;
    }
    ExpectNoStaging();
}

// What the callback saw of the temporary directory while pages were written.
struct StagingSeen {
    fs::path tmp;
    std::vector<std::string> names;  // lock marks left out
    bool marked = false;             // the staging's lock mark stood beside it
    unsigned mode = 0;
    bool isDirectory = false;
};
StagingSeen g_staging;

void LookAtStaging(float) {
    g_staging.names = StagingNames(g_staging.tmp);
    if (g_staging.names.size() == 1) {
        g_staging.marked =
            EntryNames(g_staging.tmp) ==
            std::vector<std::string>{g_staging.names[0], g_staging.names[0] + ".lock"};
        const fs::path dir = g_staging.tmp / g_staging.names[0];
        g_staging.isDirectory = fs::is_directory(dir);
        g_staging.mode = ModeOf(dir);
    }
}

TEST_F(Delivery, StagingIsPrivateAndTheDeliveredResultHasTheNormalMode) {
    const std::string input = WriteReport("r.html", MakeSalesReport().Text());
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "directory");
        g_staging = StagingSeen{};
        g_staging.tmp = Tmp();
        const fs::path out = Out() / (zip ? "z" : "d");
        fs::create_directory(out);
        ConvertArgs args(input, "N", out.string());
        args.maxRowsPerPage = 2;
        args.progress = LookAtStaging;
        if (zip) {
            args.zip = true;
            args.output = (out / "n.zip").string();
        }
        ASSERT_EQ(Convert(args), ConvertSuccess);
        if (zip) {
            // Nothing is staged: the pages go straight into the archive.
            EXPECT_EQ(g_staging.names, std::vector<std::string>{});
        } else {
            ASSERT_EQ(g_staging.names.size(), 1u);
            const std::string& staging = g_staging.names[0];
            EXPECT_EQ(staging.rfind("Ztf", 0), 0u) << staging;
            EXPECT_TRUE(tabulon_test::IsTempFileName(staging)) << staging;
            EXPECT_TRUE(g_staging.isDirectory);
            EXPECT_TRUE(g_staging.marked);
            // Windows: no mode bits; the staging directory is private by the
            // access list of the user's temporary directory, which it inherits.
            EXPECT_EQ(g_staging.mode, tabulon_test::ModeOnPlatform(0700u, true));
        }
        // Under the umask 022 of the test: directories 0755, files 0644.
        if (zip) {
            EXPECT_EQ(ModeOf(out / "n.zip"), tabulon_test::ModeOnPlatform(0644u, false));
        } else {
            EXPECT_EQ(ModeOf(out / "N"), tabulon_test::ModeOnPlatform(0755u, true));
            EXPECT_EQ(ModeOf(out / "N" / "N"), tabulon_test::ModeOnPlatform(0755u, true));
            EXPECT_EQ(ModeOf(out / "N" / "index.html"), tabulon_test::ModeOnPlatform(0644u, false));
            EXPECT_EQ(ModeOf(out / "N" / "N" / "N(1-2).html"),
                      tabulon_test::ModeOnPlatform(0644u, false));
        }
        ExpectNoStaging();
    }
}

TEST_F(Delivery, ExtraFilesAreMovedBesideThePages) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const fs::path a = In() / "a";
    const fs::path b = In() / "b";
    struct Extra {
        fs::path path;
        std::string bytes;
        bool backslashes = false;  // handed over in the Windows form
    };
    struct Case {
        const char* what;
        std::vector<Extra> extras;
        // What the page directory holds besides (or instead of) the pages.
        std::map<std::string, std::string> pageDir;
    };
    const Case cases[] = {
        {"two files",
         {{a / "logo.png", std::string("\x89PNG\r\n\x1A\n\0\1", 10)},
          {a / "style.css", "td { color: red; }\n"}},
         {{"logo.png", std::string("\x89PNG\r\n\x1A\n\0\1", 10)},
          {"style.css", "td { color: red; }\n"}}},
        {"the second of one base name replaces the first",
         {{a / "x.css", "first"}, {b / "x.css", "second"}},
         {{"x.css", "second"}}},
        {"a file named like a page replaces that page",
         {{a / "N(3-4).html", "mine"}},
         {{"N(3-4).html", "mine"}}},
        {"a path written with backslashes", {{a / "bs.txt", "bs", true}}, {{"bs.txt", "bs"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(a);
        fs::create_directories(b);
        ConvertArgs args(input, "N", std::nullopt);
        for (const Extra& e : c.extras) {
            tabulon_test::WriteFile(e.path, e.bytes);
            std::string passed = e.path.string();
            for (char& ch : passed) {
                if (e.backslashes && ch == '/') {
                    ch = '\\';
                }
            }
            args.extras.push_back(passed);
        }
        const fs::path out = Out() / std::to_string(++n);
        fs::create_directory(out);
        args.output = out.string();
        args.maxRowsPerPage = 2;
        ASSERT_EQ(Convert(args), ConvertSuccess);
        auto expected = ExpectedTree("N", "N", "N", report, kPairs);
        for (const auto& [name, bytes] : c.pageDir) {
            expected["N/N/" + name] = bytes;
        }
        EXPECT_EQ(ReadTree(out), expected);
        for (const Extra& e : c.extras) {
            EXPECT_FALSE(fs::exists(e.path)) << e.path << " was moved, not copied";
        }
        ExpectNoStaging();
    }
}

// The temporary directory on another volume than the destination (a tmpfs on
// POSIX, a second drive on Windows): a directory cannot be renamed across, so
// the result is copied in.
class CrossDevice : public Delivery {
  protected:
    void SetUp() override {
        Delivery::SetUp();
        const tabulon_test::OtherVolume other = tabulon_test::FindOtherVolume(Out());
        if (other.root.empty()) {
            GTEST_SKIP() << other.whyNot;
        }
        m_shm = tabulon_test::MakeUniqueDirectory(other.root, "tabulon-e2e-");
        if (m_shm.empty()) {
            GTEST_SKIP() << "cannot make a directory in " << other.root.string();
        }
        tabulon_test::SetTempDirEnv(m_shm.string().c_str());
    }
    void TearDown() override {
        if (!m_shm.empty()) {
            std::error_code ec;
            fs::remove_all(m_shm, ec);
        }
        Delivery::TearDown();
    }
    const fs::path& Shm() const { return m_shm; }

  private:
    fs::path m_shm;
};

TEST_F(CrossDevice, DeliversCompleteDirectoriesUnderNumberedNames) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    std::map<std::string, std::string> expected;
    for (const char* delivered : {"Q1 Results", "Q1 Results1"}) {
        SCOPED_TRACE(delivered);
        const fs::path extra = In() / "logo.png";
        tabulon_test::WriteFile(extra, delivered);
        g_staging = StagingSeen{};
        g_staging.tmp = Shm();
        ConvertArgs args(input, "Q1 Results", Out().string());
        args.maxRowsPerPage = 2;
        args.extras = {extra.string()};
        args.progress = LookAtStaging;
        EXPECT_EQ(Convert(args), ConvertSuccess);
        EXPECT_EQ(g_staging.names.size(), 1u) << "the conversion did not stage on the tmpfs";
        EXPECT_EQ(EntryNames(Shm()), std::vector<std::string>{}) << "staging left on the tmpfs";
        EXPECT_FALSE(fs::exists(extra));
        EXPECT_EQ(ModeOf(Out() / delivered), tabulon_test::ModeOnPlatform(0755u, true));
        EXPECT_EQ(ModeOf(Out() / delivered / "Q1 Results"),
                  tabulon_test::ModeOnPlatform(0755u, true));
        for (const auto& [path, bytes] :
             ExpectedTree(delivered, "Q1 Results", "Q1 Results", report, kPairs)) {
            expected[path] = bytes;
        }
        expected[std::string(delivered) + "/Q1 Results/logo.png"] = delivered;
    }
    // Nothing else, hidden or not, is left in the destination.
    EXPECT_EQ(ReadTree(Out()), expected);
    ExpectNoStaging();
}

// A copy that fails half-way: the destination lies so deep that the page
// files of the copy exceed the longest path the system takes (PATH_MAX, 4096
// bytes, on Linux and under Wine; 32767 units on Windows), while the
// delivered directory's own name would still fit.
TEST_F(CrossDevice, AFailedCopyLeavesNothingBehind) {
    const std::string name(240, 'n');
    const size_t limit = tabulon_test::HostPathLimit();
    // The host's path is longer than the one given by what the drive maps to
    // (under Wine), so the depth is found from the host's length.
    const size_t mapped = tabulon_test::HostPathLength(Out()) - Out().string().size();
    const fs::path deep =
        tabulon_test::MakeDeepDirectory(Out(), limit - mapped - 1 - name.size() - 100);
    ASSERT_FALSE(deep.empty());
    ASSERT_TRUE(tabulon_test::IsDirectoryAt(deep));
    ASSERT_LT(tabulon_test::HostPathLength(deep) + 1 + name.size(), limit);
    ASSERT_GT(tabulon_test::HostPathLength(deep) + 1 + name.size() + 1 + name.size() + 10, limit);
    const std::string input = WriteReport("r.html", MakeSalesReport().Text());
    const fs::path extra = In() / "logo.png";
    tabulon_test::WriteFile(extra, "png");
    ConvertArgs args(input, name, deep.string());
    args.maxRowsPerPage = 2;
    args.extras = {extra.string()};
    EXPECT_EQ(Convert(args), ConvertOutputError);
    EXPECT_EQ(EntryNames(tabulon_test::Literal(deep)), std::vector<std::string>{});
    EXPECT_EQ(EntryNames(Shm()), std::vector<std::string>{});
    EXPECT_EQ(tabulon_test::ReadFile(extra), "png");
    ExpectNoStaging();
}

}  // namespace
}  // namespace e2e
