// The tabulon tool, exercised through its built binary.
#include <gtest/gtest.h>
#include <unzip.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_process.h"
#include "support/portable.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"

namespace fs = std::filesystem;
using tabulon_test::ReadFile;
using tabulon_test::RunTool;
using tabulon_test::RunToolInTerminal;
using tabulon_test::RunToolSignalled;
using tabulon_test::ScopedEnv;
using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

// A report of `groups` row groups of two rows each.
std::string MakeReport(int groups) {
    std::string s =
        "<html><head><title>t</title></head><body>\n<table id=\"maintable\"><tbody>\n"
        "<tr><td class=\"columnHeading\">A</td><td class=\"columnHeading\">B</td></tr>\n";
    for (int g = 1; g <= groups; ++g) {
        s += "<tr><td rowspan=\"2\">G" + std::to_string(g) + "</td><td>x</td></tr>\n";
        s += "<tr><td>y</td></tr>\n";
    }
    return s + "</tbody></table>\n</body></html>\n";
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

bool IsZipWithIndex(const fs::path& path) {
    unzFile zf = unzOpen64(path.string().c_str());
    if (!zf) {
        return false;
    }
    bool found = unzLocateFile(zf, "index.html", 0) == UNZ_OK;
    unzClose(zf);
    return found;
}

std::vector<std::string> Listing(const fs::path& dir) {
    // The tool may be removing entries while they are listed: what vanishes
    // is simply not listed.
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().lexically_relative(dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// After a stop at once the leftovers are removed by a process of their own
// once the tool has ended, so the listing is given a moment to settle.
std::vector<std::string> SettledListing(const fs::path& dir,
                                        const std::vector<std::string>& expected) {
    std::vector<std::string> names = Listing(dir);
    for (int i = 0; i < 200 && names != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        names = Listing(dir);
    }
    return names;
}

bool HasHiddenArchive(const fs::path& dir) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().filename().string().starts_with(".Ztf")) {
            return true;
        }
    }
    return false;
}

// Whether a hidden archive is still there once a stop's cleanup has had a
// moment (see SettledListing).
bool HiddenArchiveStays(const fs::path& dir) {
    for (int i = 0; i < 200 && HasHiddenArchive(dir); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return HasHiddenArchive(dir);
}

class TabulonTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // The library stages in TMPDIR: a directory of the test's own, which
        // every run must leave as it found it.
        fs::create_directory(m_tmp);
        WriteFile(m_tmp / "someone else's", "x");
        m_tmpBefore = Listing(m_tmp);
        m_tmpdir.emplace("TMPDIR", m_tmp.string());
        m_report = m_dir / "q1 sales.html";
        WriteFile(m_report, MakeReport(5));
    }
    void TearDown() override {
        m_tmpdir.reset();
        EXPECT_EQ(SettledListing(m_tmp, m_tmpBefore), m_tmpBefore);
    }
    TempDir m_dir;
    fs::path m_tmp = m_dir.Path() / "tmp";
    std::vector<std::string> m_tmpBefore;
    std::string m_report;
    std::optional<ScopedEnv> m_tmpdir;
};

TEST_F(TabulonTool, OutputModeFollowsTheNameUnlessForced) {
    struct Case {
        std::string output;
        std::vector<std::string> flags;
        bool zip;
    };
    const Case cases[] = {
        {"a.zip", {}, true},         {"B.ZIP", {}, true},          {"plain", {}, false},
        {"c.zip", {"--dir"}, false}, {"archive", {"--zip"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args{m_report, m_dir / c.output, "--quiet"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        fs::path out = m_dir / c.output;
        if (c.zip) {
            EXPECT_TRUE(fs::is_regular_file(out));
            EXPECT_TRUE(IsZipWithIndex(out));
        } else {
            EXPECT_TRUE(fs::is_regular_file(out / "q1 sales" / "index.html"));
        }
    }
}

TEST_F(TabulonTool, NameDefaultsToTheReportStemAndTheResultLineSaysWhereTheIndexIs) {
    auto first = RunTool({m_report, m_dir / "out"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    fs::path index = m_dir.Path() / "out" / "q1 sales" / "index.html";
    EXPECT_TRUE(fs::is_regular_file(index));
    EXPECT_TRUE(fs::is_directory(m_dir.Path() / "out" / "q1 sales" / "q1 sales"));
    EXPECT_NE(first.out.find(index.string()), std::string::npos) << first.out;

    // A second run lands beside the first, and the line names the new place.
    auto second = RunTool({m_report, m_dir / "out", "--name", "q1 sales"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    fs::path index1 = m_dir.Path() / "out" / "q1 sales1" / "index.html";
    EXPECT_TRUE(fs::is_regular_file(index1));
    EXPECT_NE(second.out.find(index1.string()), std::string::npos) << second.out;
}

// Non-ASCII names pass through the command line (UTF-16 through wmain on
// Windows, UTF-8 bytes on POSIX) to the library and into the result line.
TEST_F(TabulonTool, NonAsciiPathsReachTheLibrary) {
    using tabulon_test::U8Path;
    const std::string report = m_dir / "ventes \xC3\xA9t\xC3\xA9.html";
    WriteFile(report, MakeReport(3));
    auto r = RunTool({report, m_dir / "sortie \xE2\x82\xAC", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::path delivered =
        m_dir.Path() / U8Path("sortie \xE2\x82\xAC") / U8Path("ventes \xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(fs::is_regular_file(delivered / "index.html"));
    EXPECT_TRUE(fs::is_directory(delivered / U8Path("ventes \xC3\xA9t\xC3\xA9")));
    EXPECT_NE(r.out.find("ventes \xC3\xA9t\xC3\xA9"), std::string::npos) << r.out;
}

TEST_F(TabulonTool, LimitsAndExtraFilesReachTheLibrary) {
    std::string extra = m_dir / "logo.png";
    WriteFile(extra, "png");
    auto r = RunTool({m_report, m_dir / "out", "--max-rows", "2", "--extra", extra, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(": 3 pages"), std::string::npos) << r.out;  // 5 groups, 2 a page
    fs::path pages = m_dir.Path() / "out" / "q1 sales" / "q1 sales";
    EXPECT_EQ(ReadFile(pages / "logo.png"), "png");
    EXPECT_FALSE(fs::exists(extra));
}

TEST_F(TabulonTool, OptionsTakeAttachedValuesAndEndAtDoubleDash) {
    std::string dashed = m_dir / "-report.html";
    WriteFile(dashed, MakeReport(5));
    auto r = RunTool({"--max-rows=2", "--name=Q", "--", dashed, m_dir / "out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(": 3 pages."), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(m_dir.Path() / "out" / "Q" / "index.html"));

    auto one = RunTool({m_report, m_dir / "zipped.zip", "--max-rows=1000"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(one.out.find(": 1 page into"), std::string::npos) << one.out;
}

TEST_F(TabulonTool, TheResultLineNamesTheIndexFromWhereTheUserStands) {
    auto r = RunTool({"q1 sales.html", "out"}, m_dir.Path().string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // In the system's own separators: what the user can paste back.
    const std::string index =
        tabulon_test::kWindows ? "out\\q1 sales\\index.html" : "out/q1 sales/index.html";
    EXPECT_NE(r.out.find(". Open " + index + "\n"), std::string::npos) << r.out;
}

TEST_F(TabulonTool, ExitCodesComeWithOneClearLine) {
    WriteFile(m_dir / "plain.html", "<html><body><p>no table here</p></body></html>\n");
    WriteFile(m_dir / "a-file", "x");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string start;
    };
    const Case cases[] = {
        {{m_dir / "missing.html", m_dir / "out"}, 1, "tabulon: not a readable matrix report: "},
        {{m_dir / "plain.html", m_dir / "out"}, 1, "tabulon: not a readable matrix report: "},
        {{m_report, m_dir / "no-such-dir/x.zip"}, 2, "tabulon: could not write the output: "},
        {{m_report, m_dir / "a-file", "--dir"}, 2, "tabulon: could not write the output: "},
        // Accepted by the tool, refused by the library: no usable directory name.
        {{m_report, m_dir / "out", "--name", "   "}, 2, "tabulon: could not write the output: "},
        {{}, 64, "tabulon: expected REPORT and OUTPUT"},
        {{m_report, m_dir / "out", "--bogus"}, 64, "tabulon: unknown option --bogus"},
        {{m_report, m_dir / "out", "--max-rows", "ten"}, 64, "tabulon: --max-rows takes"},
        {{m_report, m_dir / "out", "--zip", "--dir"}, 64, "tabulon: --zip and --dir"},
        {{m_report, m_dir / "out", "--quiet=yes"}, 64, "tabulon: --quiet takes no value"},
        // Extra files that would replace each other or the index, refused
        // before anything moves.
        {{m_report, m_dir / "out", "--extra", m_dir / "a/logo.png", "--extra",
          m_dir / "b/Logo.PNG"},
         64,
         "tabulon: --extra "},
        {{m_report, m_dir / "out", "--extra", m_dir / "a/index.html"}, 64, "tabulon: --extra "},
    };
    fs::create_directories(m_dir.Path() / "a");
    fs::create_directories(m_dir.Path() / "b");
    WriteFile(m_dir.Path() / "a" / "logo.png", "1");
    WriteFile(m_dir.Path() / "b" / "Logo.PNG", "2");
    WriteFile(m_dir.Path() / "a" / "index.html", "3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << r.err;
        EXPECT_EQ(CountOf(r.err, "\n"), 1u) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.code == 64) {
            EXPECT_NE(r.err.find("Try 'tabulon --help'."), std::string::npos);
        }
    }
    EXPECT_FALSE(fs::exists(m_dir.Path() / "no-such-dir"));
    // The output directory that the tool made for the failed runs is gone.
    EXPECT_FALSE(fs::exists(m_dir.Path() / "out"));
    EXPECT_EQ(ReadFile(m_dir.Path() / "a" / "logo.png"), "1");
    EXPECT_EQ(ReadFile(m_dir.Path() / "a" / "index.html"), "3");
}

TEST_F(TabulonTool, AFailedRunRemovesOnlyTheOutputDirectoriesItMade) {
    fs::path made = m_dir.Path() / "made" / "deeper";
    auto r = RunTool({m_report, made.string(), "--name", "   "});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_FALSE(fs::exists(m_dir.Path() / "made"));

    fs::create_directory(m_dir.Path() / "mine");
    r = RunTool({m_report, m_dir / "mine", "--name", "   "});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(fs::is_directory(m_dir.Path() / "mine"));
}

TEST_F(TabulonTool, HelpAndVersion) {
    auto help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: tabulon REPORT OUTPUT", 0), 0u);
    for (const char* listed : {"--max-bytes N", "-h, --help", "-q, --quiet", "--version", "--  "}) {
        EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
    }
    // Each system's own interrupts: signals on POSIX, console events on Windows.
    EXPECT_EQ(help.out.find("SIGTERM") != std::string::npos, !tabulon_test::kWindows) << help.out;
    EXPECT_EQ(help.out.find("Ctrl-Break") != std::string::npos, tabulon_test::kWindows) << help.out;
    auto version = RunTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("(interface version 1)"), std::string::npos) << version.out;
}

TEST_F(TabulonTool, OnlyTheResultLineWithoutATerminalOrWhenQuiet) {
    auto piped = RunTool({m_report, m_dir / "out", "--max-rows", "1"});
    ASSERT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(CountOf(piped.out, "\n"), 1u);
    EXPECT_EQ(piped.out.rfind("Converted ", 0), 0u) << piped.out;

    // Windows: no console under a headless Wine, so quiet mode is checked
    // piped (the terminal is the POSIX half of this test).
    auto quiet = tabulon_test::kWindows
                     ? RunTool({m_report, m_dir / "out", "--max-rows", "1", "--quiet"})
                     : RunToolInTerminal({m_report, m_dir / "out", "--max-rows", "1", "--quiet"});
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out.find('['), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.out.rfind("Converted ", 0), 0u) << quiet.out;
}

TEST_F(TabulonTool, ProgressBarOnATerminalAtMostTenTimesASecond) {
    TABULON_POSIX_ONLY(
        "needs a terminal; Windows has no pseudo-terminal and a headless Wine no console");
    // Thousands of small pages in a second or more: the bar must not be
    // redrawn for each of them.
    const int groups = 20000;
    WriteFile(m_report, MakeReport(groups));
    const auto start = std::chrono::steady_clock::now();
    auto r = RunToolInTerminal({m_report, m_dir / "out", "--max-rows", "1"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.exitCode, 0) << r.out.substr(0, 400);
    const size_t redraws = CountOf(r.out, "\r[");
    EXPECT_GE(redraws, 1u) << r.out.substr(0, 400);
    EXPECT_LE(redraws, static_cast<size_t>(10 * seconds) + 2) << seconds << " s";
    EXPECT_NE(r.out.find(" pages"), std::string::npos);
    EXPECT_NE(r.out.find("MB/s"), std::string::npos);
    if (seconds > 2.0) {
        // Time enough since the first page for an estimate.
        EXPECT_NE(r.out.find(" left"), std::string::npos) << seconds << " s";
    }
    EXPECT_NE(r.out.find("Converted "), std::string::npos);
}

TEST_F(TabulonTool, FirstInterruptDeliversThePagesWrittenSoFarAndSaysSo) {
    TABULON_POSIX_ONLY(
        "Ctrl-C needs a console (GenerateConsoleCtrlEvent); a headless Wine has none");
    const int groups = 20000;
    WriteFile(m_report, MakeReport(groups));
    auto r = RunToolInTerminal({m_report, m_dir / "out", "--max-rows", "1"}, " pages");
    ASSERT_EQ(r.exitCode, 3) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
    // The bar's line is ended before the message.
    size_t message = r.out.find("tabulon: interrupted; finishing with the pages written so far");
    ASSERT_NE(message, std::string::npos);
    EXPECT_EQ(r.out.substr(message - 2, 2), "\r\n");
    std::string index = ReadFile(m_dir.Path() / "out" / "q1 sales" / "index.html");
    size_t links = CountOf(index, "<a href=");
    EXPECT_GT(links, 0u);
    EXPECT_LT(links, static_cast<size_t>(groups));
    // One row group a page: N pages hold rows 1-N.
    const std::string n = std::to_string(links);
    EXPECT_NE(r.out.find(": cancelled after " + n + " pages: rows 1-" + n + " delivered. Open "),
              std::string::npos)
        << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
    size_t files = static_cast<size_t>(
        std::distance(fs::directory_iterator(m_dir.Path() / "out" / "q1 sales" / "q1 sales"),
                      fs::directory_iterator()));
    EXPECT_EQ(files, links);
}

// The library's own words for why it failed reach the one error line.
TEST_F(TabulonTool, FailuresNameTheirCause) {
    WriteFile(m_dir / "old.zip", "PK\x05\x06 an earlier archive");
    fs::permissions(m_dir / "old.zip", fs::perms::owner_read);
    auto r = RunTool({m_report, m_dir / "old.zip"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "tabulon: could not write the output: " + (m_dir / "old.zip") +
                         ": replacing the archive " + (m_dir / "old.zip") +
                         ": the archive is read-only\n");
    fs::permissions(m_dir / "old.zip", fs::perms::owner_all);

    // A sparse report of 4 GiB costs no disk.
    {
        std::ofstream big(m_dir / "big.html", std::ios::binary);
        big << MakeReport(1);
    }
    fs::resize_file(m_dir / "big.html", uint64_t{4} << 30);
    r = RunTool({m_dir / "big.html", m_dir / "out.zip"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabulon: not a readable matrix report: " + (m_dir / "big.html") +
                         ": the report is larger than 4 GiB\n");
}

#if !defined(_WIN32)
TEST_F(TabulonTool, AFullTemporaryDirectoryIsNamed) {
    tabulon_test::TmpfsMount full(m_dir.Path(), "full", "256k");
    if (!full.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << full.Error();
    }
    WriteFile(m_report, MakeReport(20000));
    ScopedEnv tmpdir("TMPDIR", full.Path().string());
    auto r = RunTool({m_report, m_dir / "out", "--max-rows", "1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind("tabulon: could not write the output: " + (m_dir / "out") + ": ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("No space left on device\n"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(full.Path()));
    EXPECT_FALSE(fs::exists(m_dir.Path() / "out"));
}
#endif

}  // namespace

namespace {

// The interrupts of each system: signals on POSIX; on Windows console
// events (Ctrl-C, Ctrl-Break), where a stop at once always answers 130.
#if defined(_WIN32)
constexpr int kInterrupt = tabulon_test::kCtrlC;
constexpr int kOtherInterrupt = tabulon_test::kCtrlBreak;
int StoppedStatus(int) {
    return 130;
}
#else
constexpr int kInterrupt = SIGINT;
constexpr int kOtherInterrupt = SIGTERM;
int StoppedStatus(int signo) {
    return 128 + signo;
}
#endif

// Whether the archive holds an entry whose name ends in `name`.
bool ZipHolds(const fs::path& archive, const std::string& name) {
    unzFile zf = unzOpen64(archive.string().c_str());
    bool found = false;
    for (int at = zf ? unzGoToFirstFile(zf) : UNZ_END_OF_LIST_OF_FILE; !found && at == UNZ_OK;
         at = unzGoToNextFile(zf)) {
        char entry[1024];
        unzGetCurrentFileInfo64(zf, nullptr, entry, sizeof entry, nullptr, 0, nullptr, 0);
        // Entries name their folder with a backslash.
        found = std::string(entry).ends_with("\\" + name);
    }
    if (zf) {
        unzClose(zf);
    }
    return found;
}

// A report whose zip packing takes long enough to be caught at it: the
// archive is being written while its hidden name stands beside the output.
// (Smaller under Wine, where every file costs more.)
class TabulonToolStopped : public TabulonTool {
  protected:
    static constexpr int kGroups = tabulon_test::kWindows ? 1000 : 3000;
    void SetUp() override {
        TabulonTool::SetUp();
        WriteFile(m_report, MakeReport(kGroups));
    }
    std::function<bool()> Packing() const {
        return [this] { return HasHiddenArchive(m_dir.Path()); };
    }
    std::function<bool()> Cutting() const {
        return [this] { return Listing(m_tmp).size() > m_tmpBefore.size() + 3; };
    }
};

// Every interrupt the system has finishes with the pages so far (POSIX:
// every catchable signal whose default would end the process, so that
// SIGPIPE and the others leave no staging behind either).
TEST_F(TabulonToolStopped, AnySingleInterruptFinishesWithThePagesSoFar) {
#if defined(_WIN32)
    std::vector<int> interrupts{kInterrupt};
    if (!tabulon_test::RunningUnderWine()) {
        interrupts.push_back(kOtherInterrupt);  // Wine generates no Ctrl-Break
    }
#else
    const std::vector<int> interrupts{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                      SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                                      SIGPROF, SIGIO,   SIGPWR};
#endif
    for (int interrupt : interrupts) {
        SCOPED_TRACE(interrupt);
        fs::remove_all(m_dir.Path() / "out");
        auto r =
            RunToolSignalled({m_report, m_dir / "out", "--max-rows", "1"}, Cutting(), {interrupt});
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_NE(r.err.find("tabulon: interrupted;"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(": cancelled after "), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_regular_file(m_dir.Path() / "out" / "q1 sales" / "index.html"));
        EXPECT_EQ(Listing(m_tmp), m_tmpBefore);
    }
}

// Stopped while cutting or while packing: the staging, this run's hidden
// archive and the output directory the run made go; the extra file the
// library had moved into its staging comes back (or is in the archive,
// when the stop came only after the archive was in place).
TEST_F(TabulonToolStopped, ASecondInterruptStopsAtOnceAndLeavesNothingBehind) {
    struct Case {
        int first, second;
        bool zip;
    };
#if defined(_WIN32)
    std::vector<Case> cases{{kInterrupt, kInterrupt, true}, {kInterrupt, kInterrupt, false}};
    if (!tabulon_test::RunningUnderWine()) {  // Wine generates no Ctrl-Break
        cases.push_back({kOtherInterrupt, kOtherInterrupt, true});
        cases.push_back({kInterrupt, kOtherInterrupt, true});
    }
#else
    const std::vector<Case> cases{{SIGINT, SIGINT, true},
                                  {SIGTERM, SIGINT, true},
                                  {SIGHUP, SIGTERM, true},
                                  {SIGUSR1, SIGPIPE, true},
                                  {SIGINT, SIGINT, false}};
#endif
    const std::string extra = m_dir / "logo.png";
    for (Case c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second) +
                     (c.zip ? " packing" : " cutting"));
        WriteFile(extra, "png");
        const fs::path output = m_dir.Path() / (c.zip ? "out.zip" : "made/out");
        auto r = RunToolSignalled({m_report, output.string(), "--max-rows", "1", "--extra", extra},
                                  c.zip ? Packing() : Cutting(), {c.first, c.second});
        // After the first interrupt the pages so far may be delivered, and
        // the run over, before the second one comes: then it has said so.
        if (r.out.find("Converted ") == std::string::npos) {
            EXPECT_EQ(r.exitCode, StoppedStatus(c.second)) << r.err;
            EXPECT_NE(r.err.find("tabulon: stopped\n"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_TRUE(r.exitCode == 3 || r.exitCode == StoppedStatus(c.second)) << r.exitCode;
            EXPECT_NE(r.out.find(": cancelled after "), std::string::npos) << r.out;
        }
        EXPECT_EQ(SettledListing(m_tmp, m_tmpBefore), m_tmpBefore);
        // On a loaded machine the stop may come only after the result was
        // in place (the archive renamed, or in directory mode the pages so
        // far delivered after the first interrupt); then it is whole, never
        // a part of one, and the extra file went with it.
        const fs::path made = m_dir.Path() / "made";
        const fs::path result = made / "out" / "q1 sales";
        // The output directories the run made go last, once empty.
        for (int i = 0; i < 200 && !c.zip && fs::exists(made) && !fs::exists(result); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::error_code ec;
        if (c.zip && fs::exists(output)) {
            EXPECT_TRUE(IsZipWithIndex(output));
            EXPECT_TRUE(fs::exists(extra) || ZipHolds(output, "logo.png"));
            fs::remove(output, ec);
        } else if (!c.zip && fs::exists(made)) {
            EXPECT_TRUE(fs::is_regular_file(result / "index.html"));
            EXPECT_TRUE(fs::exists(extra) || fs::exists(result / "q1 sales" / "logo.png"));
            fs::remove_all(made, ec);
        } else {
            EXPECT_EQ(ReadFile(extra), "png");
        }
        EXPECT_FALSE(HiddenArchiveStays(m_dir.Path()));
    }
}

// A run stopped at once takes away only what it made itself: another run
// packing into the same directory meanwhile delivers its archive.
TEST_F(TabulonToolStopped, AStopAtOnceLeavesAnotherRunsArchiveAlone) {
    const std::string slow = m_dir / "slow.html";
    WriteFile(slow, MakeReport(tabulon_test::kWindows ? 20000 : 60000));
    const fs::path other = m_dir.Path() / "other.zip";
    tabulon_test::ProcessResult packing;
    std::thread second([&] { packing = RunTool({m_report, other.string(), "--max-rows", "1"}); });
    // Stopped while the other run's hidden archive stands beside its own
    // output, which it has not begun to pack.
    // Both runs under way: each has made its private directory.
    const auto both = [this, packing = Packing()] {
        int privateDirs = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_tmp, ec)) {
            privateDirs +=
                entry.path().filename().string().starts_with("tabulon-") && entry.is_directory(ec);
        }
        return packing() && privateDirs >= 2;
    };
    auto stopped = RunToolSignalled({slow, (m_dir.Path() / "mine.zip").string(), "--max-rows", "1"},
                                    both, {kInterrupt, kInterrupt});
    second.join();
    EXPECT_EQ(packing.exitCode, 0) << packing.err;
    EXPECT_TRUE(IsZipWithIndex(other));
    // On a loaded machine mine may have delivered its pages (so far) before
    // the stop (and said so, unless the stop came right then): a whole
    // archive, never a part of one.
    if (stopped.out.find("Converted ") == std::string::npos) {
        EXPECT_EQ(stopped.exitCode, StoppedStatus(kInterrupt)) << stopped.err;
    }
    const fs::path mine = m_dir.Path() / "mine.zip";
    EXPECT_TRUE(!fs::exists(mine) || IsZipWithIndex(mine));
    EXPECT_FALSE(HiddenArchiveStays(m_dir.Path()));
}

// A kill cleans nothing up (kill -9, TerminateProcess); the next run in the
// same temporary directory reclaims the killed run's private directory and
// gives back the extra file the library had moved inside. POSIX: a
// look-alike without a lock mark stays, and so does one with a free mark of
// the tool's kind that is no private directory of this user's (what it
// names as an extra file's home must not be written to).
TEST_F(TabulonToolStopped, TheNextRunReclaimsWhatAKilledRunLeft) {
    const std::string extra = m_dir / "logo.png";
    WriteFile(extra, "png");
    fs::create_directory(m_tmp / "tabulon-0badf00d");
    WriteFile(m_tmp / "tabulon-0badf00d" / "not ours", "x");
#if !defined(_WIN32)
    fs::create_directory(m_tmp / "tabulon-0badcafe");
    fs::permissions(m_tmp / "tabulon-0badcafe", fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
    WriteFile(m_tmp / "tabulon-0badcafe.lock", "tabulon private temporary directory\n");
    WriteFile(m_tmp / "tabulon-0badcafe" / "extra files", (m_dir / "planted") + '\0');
    WriteFile(m_tmp / "tabulon-0badcafe" / "planted", "x");
#endif
    m_tmpBefore = Listing(m_tmp);
    auto killed = RunToolSignalled(
        {m_report, (m_dir.Path() / "k.zip").string(), "--max-rows", "1", "--extra", extra},
        Packing(), {tabulon_test::kKill});
    EXPECT_EQ(killed.exitCode, -1);
    EXPECT_GT(Listing(m_tmp).size(), m_tmpBefore.size());
    if (fs::exists(extra)) {
        std::printf("the extra file was not moved yet when the run was killed\n");
    }

    auto next = RunTool({m_report, m_dir / "next", "--quiet"});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(Listing(m_tmp), m_tmpBefore);
    EXPECT_EQ(ReadFile(extra), "png");
    EXPECT_FALSE(fs::exists(m_dir.Path() / "planted"));
}

#if !defined(_WIN32)
// Zip mode writes the pages into the hidden archive as they are cut: a
// SIGTERM then finishes an archive of the pages so far, whole, in place.
TEST_F(TabulonToolStopped, SigtermWhileTheArchiveIsWrittenDeliversItWholeAndCleansUp) {
    fs::path archive = m_dir.Path() / "out.zip";
    auto r =
        RunToolSignalled({m_report, archive.string(), "--max-rows", "1"}, Packing(), {SIGTERM});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // "cancelled after N pages: rows 1-N delivered into", the same N twice.
    const std::string said = ": cancelled after ";
    const size_t at = r.out.find(said);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string pages =
        r.out.substr(at + said.size(), r.out.find(' ', at + said.size()) - (at + said.size()));
    const std::string unit = pages == "1" ? " page" : " pages";
    EXPECT_NE(r.out.find(said + pages + unit + ": rows 1-" + pages + " delivered into "),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(IsZipWithIndex(archive));
    EXPECT_FALSE(HasHiddenArchive(m_dir.Path()));
    EXPECT_EQ(Listing(m_tmp), m_tmpBefore);
}

// ulimit -f: the write that would pass the limit fails (SIGXFSZ is ignored)
// and the run ends with status 2 and the reason, leaving nothing behind.
TEST_F(TabulonToolStopped, AFileSizeLimitFailsTheRunWithItsReason) {
    for (const char* output : {"out", "out.zip"}) {
        SCOPED_TRACE(output);
        auto r = tabulon_test::RunToolWithFileSizeLimit(
            {m_report, m_dir / output, "--max-rows", "1", "--max-bytes", "100000"}, 64 * 1024);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("File too large\n"), std::string::npos) << r.err;
        EXPECT_EQ(Listing(m_tmp), m_tmpBefore);
        EXPECT_FALSE(HasHiddenArchive(m_dir.Path()));
        EXPECT_FALSE(fs::exists(m_dir.Path() / output));
    }
}

// Without threads to spare the tool still converts, and an interrupt still
// finishes with the pages so far (taken by a handler, acted on per page).
TEST_F(TabulonToolStopped, WithoutThreadsTheToolStillConvertsAndTakesAnInterrupt) {
    const std::string shim = std::string(TABULON_BINARY_DIR) + "/libtabulon_no_threads.so";
    ScopedEnv preload("LD_PRELOAD", shim);
    // A sanitizer runtime must otherwise come first among the preloaded.
    ScopedEnv order("ASAN_OPTIONS", "verify_asan_link_order=0");
    auto whole = RunTool({m_report, m_dir / "whole.zip"});
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_TRUE(IsZipWithIndex(m_dir.Path() / "whole.zip"));

    auto r = RunToolSignalled({m_report, m_dir / "out", "--max-rows", "1"}, Cutting(), {SIGINT});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("tabulon: interrupted;"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_regular_file(m_dir.Path() / "out" / "q1 sales" / "index.html"));
}
#else
TEST_F(TabulonToolStopped, SigtermWhileTheArchiveIsWrittenDeliversItWholeAndCleansUp) {
    TABULON_POSIX_ONLY("sends SIGTERM; Windows has console control events");
}
TEST_F(TabulonToolStopped, AFileSizeLimitFailsTheRunWithItsReason) {
    TABULON_POSIX_ONLY("sets RLIMIT_FSIZE; Windows has no file size limit");
}
TEST_F(TabulonToolStopped, WithoutThreadsTheToolStillConvertsAndTakesAnInterrupt) {
    TABULON_POSIX_ONLY("preloads a pthread_create that fails");
}
#endif

}  // namespace
