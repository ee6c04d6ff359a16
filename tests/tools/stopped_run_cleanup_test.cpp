// The cleanup that a run stopped at once hands to a process of its own
// (Windows, where there is no fork), run on what a real run left: a child
// process makes the leftovers and ends without removing any, as the stopped
// run is ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/portable.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "leftovers.h"
#endif

namespace fs = std::filesystem;
using tabulon_test::ReadFile;
using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

#if !defined(_WIN32)
// Makes a run's leftovers as the tool does and hands back Leftovers::Saved,
// after writing `late` (a hidden file it holds open, made after the last
// sample: what only the list of open files at the stop shows).
std::string LeaveAsAStoppedRun(const fs::path& tmp, const fs::path& out, const fs::path& made,
                               const fs::path& extra, const fs::path& late) {
    int ends[2];
    if (pipe(ends) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        using namespace tabulon_tool;
        Leftovers left;
        std::string error;
        std::error_code ec;
        left.temp = PrivateTempDir::Make(tmp, error);
        left.made.Make(made, ec);
        left.hidden.emplace(out, out / "result.zip");
        // The report lies beside the output and is open: no leftover.
        const int report = open((out / "report.html").c_str(), O_RDONLY);
        left.temp->NoteExtraFiles({extra});
        // The library's staging, the extra file moved inside before packing.
        const fs::path pages = left.temp->Path() / "Ztf1234.TMP" / "report";
        fs::create_directories(pages);
        fs::rename(extra, pages / extra.filename());
        // This run's hidden archive, held open and noted by the ticker; then
        // another run's beside it, and this run's late one.
        const int mine = open((out / ".Ztfmine.TMP").c_str(), O_CREAT | O_WRONLY, 0600);
        left.hidden->Sample();
        WriteFile(out / ".Ztfother.TMP", "another run's");
        const int later = open(late.c_str(), O_CREAT | O_WRONLY, 0600);
        const std::string saved = left.Saved();
        const bool written =
            write(ends[1], saved.data(), saved.size()) == static_cast<ssize_t>(saved.size());
        (void)report, (void)mine, (void)later;
        _exit(written ? 0 : 1);  // no cleanup at all: the mark's lock goes with the process
    }
    close(ends[1]);
    std::string saved;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
        saved.append(buffer, static_cast<size_t>(n));
    }
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? saved : std::string();
}

TEST(StoppedRunCleanUp, RemovesOnlyWhatTheRunMadeAndGivesBackTheExtraFile) {
    TempDir dir;
    const fs::path tmp = dir.Path() / "tmp";
    const fs::path out = dir.Path() / "out";
    const fs::path made = dir.Path() / "made" / "deeper";
    const fs::path extra = dir.Path() / "logo.png";
    fs::create_directories(tmp);
    fs::create_directories(out);
    WriteFile(out / "report.html", "<html>");
    WriteFile(extra, "png");
    const fs::path late = fs::canonical(out) / ".Ztflate.TMP";

    const std::string saved = LeaveAsAStoppedRun(tmp, out, made, extra, late);
    ASSERT_FALSE(saved.empty());
    ASSERT_FALSE(fs::is_empty(tmp));
    ASSERT_FALSE(fs::exists(extra));

    EXPECT_EQ(tabulon_tool::CleanUpStoppedRun(saved, {{late, 0}}), 0);
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(ReadFile(extra), "png");
    EXPECT_FALSE(fs::exists(out / ".Ztfmine.TMP"));
    EXPECT_FALSE(fs::exists(late));
    EXPECT_EQ(ReadFile(out / ".Ztfother.TMP"), "another run's");
    EXPECT_EQ(ReadFile(out / "report.html"), "<html>");
    EXPECT_FALSE(fs::exists(dir.Path() / "made"));
}

TEST(StoppedRunCleanUp, RefusesANoteOfAnotherKind) {
    TempDir dir;
    WriteFile(dir.Path() / "keep", "x");
    std::string note;
    for (const std::string& field : {std::string("something else"), (dir.Path()).string()}) {
        note += field + '\0';
    }
    EXPECT_EQ(tabulon_tool::CleanUpStoppedRun(note, {}), 1);
    EXPECT_EQ(tabulon_tool::CleanUpStoppedRun("", {}), 1);
    EXPECT_EQ(ReadFile(dir.Path() / "keep"), "x");
}
#else
TEST(StoppedRunCleanUp, RemovesOnlyWhatTheRunMadeAndGivesBackTheExtraFile) {
    TABULON_POSIX_ONLY(
        "forks a run to leave its leftovers; on Windows TabulonToolStopped runs the hand-over end "
        "to end");
}
#endif

}  // namespace
