// Hostile inputs and environments through the exported functions: a report
// or extra file that is a FIFO, arguments that are not well-formed UTF-16, a
// staging directory replaced by a link, a null extra-file array, a report
// that shrinks while it is converted. Each is answered with result 1 or 2 at
// once; nothing hangs, no other file is used, nothing outside is deleted.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "conversion_env.h"
#include "delivered_tree.h"
#include "report_fixture.h"
#include "support/portable.h"

namespace e2e {
namespace {

using tabulon_test::ToU16;
using namespace std::chrono_literals;

class Hostile : public ConversionTest {};

// Runs `call` on a thread of its own and waits at most `limit` for it. When it
// has not returned by then, `release` must make it return (so that a failing
// test ends instead of hanging) and the answer is nullopt.
[[maybe_unused]] std::optional<int> WithinTime(const std::function<int()>& call,
                                               const std::function<void()>& release,
                                               std::chrono::seconds limit = 10s) {
    std::packaged_task<int()> task(call);
    std::future<int> result = task.get_future();
    std::thread runner(std::move(task));
    const bool inTime = result.wait_for(limit) == std::future_status::ready;
    while (result.wait_for(100ms) != std::future_status::ready) {
        release();
    }
    runner.join();
    if (!inTime) {
        return std::nullopt;
    }
    return result.get();
}

#if !defined(_WIN32)
// Lets a reader blocked in opening `fifo` through, by opening it for writing.
void ReleaseFifoReader(const fs::path& fifo) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
    }
}

// Lets a writer blocked on a full `fifo` go on, by reading what is in it.
void DrainFifo(const fs::path& fifo) {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        char buffer[65536];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
    }
}

bool IsFifo(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

#endif

const char kSmallReport[] =
    "<html><body>\n"
    "<table id=\"maintable\">\n"
    "<tbody>\n"
    "<tr><td class=\"columnHeading\">H</td></tr>\n"
    "<tr><td rowspan=\"1\">a</td></tr>\n"
    "<tr><td rowspan=\"1\">b</td></tr>\n"
    "</tbody>\n"
    "</table>\n"
    "</body></html>\n";

// ---- 1. A report that is a FIFO with no writer ----

#if !defined(_WIN32)
TEST_F(Hostile, AReportThatIsAFifoGivesResult1AtOnceAndLaterCallsRun) {
    const fs::path fifo = In() / "report.html";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "directory");
        ConvertArgs args(fifo.string(), "R", zip ? (Out() / "r.zip").string() : Out().string());
        args.zip = zip;
        const auto result =
            WithinTime([&] { return Convert(args); }, [&] { ReleaseFifoReader(fifo); });
        ASSERT_TRUE(result.has_value()) << "ConvertReport waited on the FIFO";
        EXPECT_EQ(*result, ConvertInputError);
        EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{});
        EXPECT_TRUE(IsFifo(fifo));
        ExpectNoStaging();
    }
    // Nothing waits behind it: the next conversion runs.
    const std::string input = WriteReport("ok.html", kSmallReport);
    EXPECT_EQ(Convert(ConvertArgs(input, "R", Out().string())), ConvertSuccess);
    ExpectNoStaging();
}

// An archive path that is a FIFO: the writer must not block on it either.
TEST_F(Hostile, AnArchivePathThatIsAFifoDoesNotHang) {
    const std::string input = WriteReport("r.html", MakeLongReport(2000).Text());
    const fs::path fifo = Out() / "r.zip";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ConvertArgs args(input, "R", fifo.string());
    args.zip = true;
    args.maxRowsPerPage = 1;
    const auto result = WithinTime([&] { return Convert(args); }, [&] { DrainFifo(fifo); });
    ASSERT_TRUE(result.has_value()) << "ConvertReport waited on the FIFO";
    // Refused (2), or, once archives are written beside the destination and
    // renamed over it, the FIFO replaced by a finished archive (0).
    EXPECT_TRUE(*result == ConvertOutputError || *result == ConvertSuccess) << *result;
    if (*result == ConvertOutputError) {
        EXPECT_TRUE(IsFifo(fifo));
        EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{"r.zip"});
    }
    ExpectNoStaging();
}

// ---- 2. An extra file that is a FIFO ----

// On the temporary directory's file system (moved by a rename) and on
// another one (/dev/shm, moved by copying): refused either way, given back.
TEST_F(Hostile, AnExtraFileThatIsAFifoGivesResult2AndEverythingBack) {
    const std::string input = WriteReport("r.html", kSmallReport);
    std::vector<fs::path> places = {In()};
    std::string shm;
    struct stat shmStatus {};
    struct stat tmpStatus {};
    if (stat("/dev/shm", &shmStatus) == 0 && stat(Tmp().c_str(), &tmpStatus) == 0 &&
        shmStatus.st_dev != tmpStatus.st_dev) {
        std::string pattern = "/dev/shm/tabulon-fifo-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            shm = pattern;
            places.push_back(shm);
        }
    }
    if (shm.empty()) {
        std::fprintf(stderr,
                     "no second file system at /dev/shm: the cross-device case is left out\n");
    }
    for (const fs::path& place : places) {
        for (bool zip : {false, true}) {
            SCOPED_TRACE(place.string() + (zip ? ", zip" : ", directory"));
            const fs::path logo = In() / "logo.png";
            tabulon_test::WriteFile(logo, "png");
            const fs::path fifo = place / "pipe.css";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            ConvertArgs args(input, "R", zip ? (Out() / "r.zip").string() : Out().string());
            args.zip = zip;
            args.extras = {logo.string(), fifo.string()};
            const auto result =
                WithinTime([&] { return Convert(args); }, [&] { ReleaseFifoReader(fifo); });
            ASSERT_TRUE(result.has_value()) << "ConvertReport waited on the FIFO";
            EXPECT_EQ(*result, ConvertOutputError);
            EXPECT_TRUE(IsFifo(fifo)) << "the FIFO was not given back";
            EXPECT_EQ(tabulon_test::ReadFile(logo), "png") << "the first extra was not given back";
            EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{});
            ExpectNoStaging();
            fs::remove(fifo);
        }
    }
    if (!shm.empty()) {
        std::error_code ec;
        fs::remove_all(shm, ec);
    }
}

// ---- 3. Arguments that are not well-formed UTF-16 ----
#else
TEST_F(Hostile, AReportThatIsAFifoGivesResult1AtOnceAndLaterCallsRun) {
    TABULON_POSIX_ONLY(
        "FIFOs are POSIX's; on Windows pipes are refused by name (the platform tests)");
}
TEST_F(Hostile, AnArchivePathThatIsAFifoDoesNotHang) {
    TABULON_POSIX_ONLY(
        "FIFOs are POSIX's; on Windows pipes are refused by name (the platform tests)");
}
TEST_F(Hostile, AnExtraFileThatIsAFifoGivesResult2AndEverythingBack) {
    TABULON_POSIX_ONLY(
        "FIFOs are POSIX's; on Windows pipes are refused by name (the platform tests)");
}
#endif

std::u16string Wide(const fs::path& path) {
    return ToU16(path.string());
}

TEST_F(Hostile, AnIllFormedOutputPathTouchesNoFile) {
    const std::string input = WriteReport("r.html", kSmallReport);
    const fs::path victim = Out() / "victim";
    tabulon_test::WriteFile(victim, "keep me");
    for (char16_t surrogate : {u'\xD800', u'\xDBFF', u'\xDC00', u'\xDCFF', u'\xDFFF'}) {
        SCOPED_TRACE(static_cast<unsigned>(surrogate));
        for (bool zip : {true, false}) {
            const std::u16string in = Wide(input);
            const std::u16string out = Wide(victim) + surrogate + u".zip";
            EXPECT_EQ(ConvertU16(in.c_str(), u"R", out.c_str(), INT32_MAX, INT32_MAX, zip, nullptr,
                                 0, nullptr),
                      ConvertOutputError);
            EXPECT_EQ(tabulon_test::ReadFile(victim), "keep me");
            EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{"victim"});
            ExpectNoStaging();
        }
    }
}

TEST_F(Hostile, AnIllFormedReportPathGivesResult1AndConvertsNothing) {
    const std::string input = WriteReport("report.html", kSmallReport);
    const std::u16string out = Wide(Out());
    for (const std::u16string& tail :
         {std::u16string(u"\xDCFF.missing"), std::u16string(u"\xD800"),
          std::u16string(u"\xD800\xD800\xDC00"), std::u16string(u"\xDC00\xD800")}) {
        const std::u16string in = Wide(input) + tail;
        EXPECT_EQ(ConvertU16(in.c_str(), u"R", out.c_str(), INT32_MAX, INT32_MAX, false, nullptr, 0,
                             nullptr),
                  ConvertInputError);
        EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{});
        ExpectNoStaging();
    }
}

TEST_F(Hostile, AnIllFormedNameOrExtraPathGivesResult2AndMovesNothing) {
    const std::string input = WriteReport("r.html", kSmallReport);
    const fs::path logo = In() / "logo.png";
    tabulon_test::WriteFile(logo, "png");
    const std::u16string in = Wide(input);
    const std::u16string out = Wide(Out());
    const std::u16string good = Wide(logo);
    const std::u16string bad = Wide(In() / "logo") + u'\xD800' + u".png";
    {
        SCOPED_TRACE("extra path");
        const char16_t* extras[] = {good.c_str(), bad.c_str()};
        EXPECT_EQ(ConvertU16(in.c_str(), u"R", out.c_str(), INT32_MAX, INT32_MAX, false, extras, 2,
                             nullptr),
                  ConvertOutputError);
    }
    {
        SCOPED_TRACE("report name");
        const char16_t* extras[] = {good.c_str()};
        EXPECT_EQ(ConvertU16(in.c_str(), u"R\xDC00x", out.c_str(), INT32_MAX, INT32_MAX, false,
                             extras, 1, nullptr),
                  ConvertOutputError);
    }
    EXPECT_EQ(tabulon_test::ReadFile(logo), "png");
    EXPECT_EQ(EntryNames(In()), (std::vector<std::string>{"logo.png", "r.html"}));
    EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{});
    ExpectNoStaging();
}

// Astral characters (surrogate pairs) are well-formed and keep working in
// every argument.
TEST_F(Hostile, WellFormedAstralCharactersKeepWorking) {
    using tabulon_test::U8Path;
    using tabulon_test::U8String;
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600
    const fs::path input = In() / U8Path("r" + face + ".html");
    tabulon_test::WriteFile(input, kSmallReport);
    const fs::path extra = In() / U8Path("logo" + face + ".png");
    tabulon_test::WriteFile(extra, "png");
    const fs::path dest = Out() / U8Path("d" + face);
    fs::create_directory(dest);
    ConvertArgs args(U8String(input), "Q" + face, U8String(dest));
    args.extras = {U8String(extra)};
    ASSERT_EQ(Convert(args), ConvertSuccess);
    const fs::path delivered = dest / U8Path("Q" + face);
    EXPECT_TRUE(fs::exists(delivered / U8Path("Q" + face) / U8Path("logo" + face + ".png")));
    EXPECT_TRUE(fs::exists(delivered / "index.html"));
    ExpectNoStaging();
}

// ---- 4. A staging directory replaced by a link ----

struct LinkSwap {
    fs::path tmp;
    fs::path victim;
    fs::path parked;
    bool swapped = false;
};
LinkSwap g_swap;

// On the first page: the staging directory is moved away and a link to the
// victim directory put in its place.
void SwapStagingForLink(float) {
    if (g_swap.swapped) {
        return;
    }
    for (const auto& entry : fs::directory_iterator(g_swap.tmp)) {
        if (entry.path().filename().string().ends_with(".lock")) {
            continue;  // the staging's lock mark
        }
        fs::rename(entry.path(), g_swap.parked);
        fs::create_directory_symlink(g_swap.victim, entry.path());
        g_swap.swapped = true;
        return;
    }
}

// Directory mode: zip mode stages nothing that could be swapped.
TEST_F(Hostile, CleanupRemovesALinkAtTheRootAndLeavesItsTarget) {
    TABULON_POSIX_ONLY(
        "creates symbolic links with std::filesystem, not implemented by mingw under Wine");
    const std::string input = WriteReport("r.html", MakeSalesReport().Text());
    const fs::path victim = Root() / "victim";
    fs::create_directories(victim / "sub");
    tabulon_test::WriteFile(victim / "keep.txt", "keep");
    tabulon_test::WriteFile(victim / "sub" / "deep.txt", "deep");
    g_swap = LinkSwap{Tmp(), victim, Root() / "parked"};
    // The pages after the first go through the link into the victim
    // directory, where the page directory is missing: the conversion fails.
    ConvertArgs args(input, "N", Out().string());
    args.maxRowsPerPage = 1;
    args.progress = SwapStagingForLink;
    EXPECT_EQ(Convert(args), ConvertOutputError);
    ASSERT_TRUE(g_swap.swapped);
    EXPECT_EQ(tabulon_test::ReadFile(victim / "keep.txt"), "keep");
    EXPECT_EQ(tabulon_test::ReadFile(victim / "sub" / "deep.txt"), "deep");
    ExpectNoStaging();  // the link itself is gone
    EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{});
}

// ---- 5. A null extra-file array with a count above 0 ----

TEST_F(Hostile, ANullExtraFileArrayWithACountGivesResult2) {
    const std::string input = WriteReport("r.html", kSmallReport);
    const std::u16string in = Wide(input);
    for (bool zip : {false, true}) {
        const std::u16string out = zip ? Wide(Out() / "r.zip") : Wide(Out());
        for (uint32_t count : {1u, 3u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(count);
            EXPECT_EQ(ConvertU16(in.c_str(), u"R", out.c_str(), INT32_MAX, INT32_MAX, zip, nullptr,
                                 count, nullptr),
                      ConvertOutputError);
            EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{});
            ExpectNoStaging();
        }
    }
    // A null array with a count of 0 is fine.
    const std::u16string out = Wide(Out());
    EXPECT_EQ(
        ConvertU16(in.c_str(), u"R", out.c_str(), INT32_MAX, INT32_MAX, false, nullptr, 0, nullptr),
        ConvertSuccess);
}

// ---- 6. A report that shrinks while it is converted ----

struct Shrink {
    fs::path report;
    int onPage = 0;
    uintmax_t toSize = 0;
    int pages = 0;
};
Shrink g_shrink;

void ShrinkReport(float) {
    if (++g_shrink.pages == g_shrink.onPage) {
        fs::resize_file(g_shrink.report, g_shrink.toSize);
    }
}

TEST_F(Hostile, AReportTruncatedWhileConvertedGivesResult1AndDeliversNothing) {
    const ReportPieces report = MakeLongReport(43);
    const std::string text = report.Text();
    struct Case {
        int onPage;
        uintmax_t toSize;
    };
    // To nothing, into the rows still to come, into the footer only.
    const Case cases[] = {{3, 0},
                          {3, text.size() / 2},
                          {1, text.size() - report.footer.size()},
                          {42, text.size() - 1}};
    int n = 0;
    for (const Case& c : cases) {
        for (bool zip : {false, true}) {
            SCOPED_TRACE(testing::Message() << "page " << c.onPage << ", size " << c.toSize
                                            << (zip ? ", zip" : ", directory"));
            const std::string input = WriteReport("r" + std::to_string(++n) + ".html", text);
            const fs::path extra = In() / "logo.png";
            tabulon_test::WriteFile(extra, "png");
            g_shrink = Shrink{input, c.onPage, c.toSize, 0};
            ConvertArgs args(input, "R", zip ? (Out() / "r.zip").string() : Out().string());
            args.zip = zip;
            args.maxRowsPerPage = 1;
            args.extras = {extra.string()};
            args.progress = ShrinkReport;
            EXPECT_EQ(Convert(args), ConvertInputError) << g_shrink.pages << " pages written";
            EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{});
            EXPECT_EQ(tabulon_test::ReadFile(extra), "png");
            ExpectNoStaging();
        }
    }
}

}  // namespace
}  // namespace e2e
