// tabulon: converts a matrix report by hand, through the same exported
// functions any host calls.
#include <TabulonInterop.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "console.h"
#include "delivered_rows.h"
#include "leftovers.h"
#include "options.h"
#include "periodic_thread.h"
#include "private_temp.h"
#include "progress_bar.h"
#include "stopped_run.h"
#include "utf16.h"

namespace fs = std::filesystem;
using namespace tabulon_tool;

namespace tabulon_tool {
std::atomic<int> g_unwatchedInterrupts{0};
}

namespace {

constexpr int kCancelled = 3;
constexpr int kUsageError = 64;
// A page that comes later than this after the one before: the bar says what
// the library is doing meanwhile (packing, delivering).
constexpr double kFinishingAfterSeconds = 1.0;

using Clock = std::chrono::steady_clock;

// The progress callback is a plain function pointer, so its state lives here.
// `lock` keeps the progress line, the ticker and the interrupt watcher's
// messages apart; the fields below it are guarded by it.
struct ProgressContext {
    std::mutex lock;
    bool draw = false;
    bool zip = false;
    unsigned width = 80;
    Clock::time_point start;
    ProgressState state;
    double lastPageAt = 0;
    double lastDrawAt = -1;
    bool dirty = false;     // a page came since the last redraw
    bool lineOpen = false;  // a bar is on the terminal without a line end
    std::atomic<unsigned> pages{0};
    std::atomic<bool> cancelled{false};
};
ProgressContext g_progress;

// What the run leaves in the file system until it is over: taken away on
// every way out, by the main thread or, after a stop at once, by
// Leftovers::CleanUpAfterStop.
Leftovers g_leftovers;

// Redraws the bar and notes what the library writes beside the output, also
// between pages; stopped before anything of the run is cleaned up.
PeriodicThread g_ticker;

// The notes of what the library writes beside the output are taken by the
// ticker, at the first page and at the first interrupt; one at a time.
std::mutex g_sampling;
uint64_t SampleHidden() {
    std::lock_guard<std::mutex> hold(g_sampling);
    return g_leftovers.hidden ? g_leftovers.hidden->Sample() : 0;
}

double SecondsSinceStart() {
    return std::chrono::duration<double>(Clock::now() - g_progress.start).count();
}

// The private temporary directory always goes; on failure the output
// directories the tool made go too.
void Settle(bool failed) {
    std::lock_guard<std::mutex> hold(g_leftovers.lock);
    if (g_leftovers.temp) {
        g_leftovers.temp->Remove();
    }
    if (failed) {
        g_leftovers.made.RemoveEmpty();
    }
}

// Ends a progress line still open, so that a message starts on a line of
// its own. REQUIRES: g_progress.lock held.
void EndProgressLine() {
    if (g_progress.lineOpen) {
        WriteText(stderr, "\n");
        g_progress.lineOpen = false;
    }
}

// REQUIRES: g_progress.lock held.
void Draw(double now) {
    g_progress.state.elapsedSeconds = now;
    const std::string line = RenderProgress(g_progress.state, g_progress.width - 1);
    PrintText(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    g_progress.lineOpen = true;
    g_progress.lastDrawAt = now;
    g_progress.dirty = false;
}

void SayInterrupted() {
    std::lock_guard<std::mutex> hold(g_progress.lock);
    EndProgressLine();
    WriteText(stderr,
              "tabulon: interrupted; finishing with the pages written so far "
              "(interrupt again to stop at once)\n");
}

void OnProgress(float fraction) {
    const unsigned pages = ++g_progress.pages;
    if (pages == 1 && g_progress.zip) {
        // The hidden archive is open from before the first page until just
        // before its rename; a small report may be cut between two ticks,
        // and a stop in that last moment would then not know it.
        SampleHidden();
    }
    if (g_unwatchedInterrupts > 0 && !g_progress.cancelled.exchange(true)) {
        SayInterrupted();  // taken by a handler: no watcher thread to say it
    }
    if (g_progress.cancelled) {
        // An interrupt that came before the conversion had started, or one
        // only counted, found nothing to cancel.
        CancelConversionAsync();
    }
    const double now = SecondsSinceStart();
    std::lock_guard<std::mutex> hold(g_progress.lock);
    ProgressState& s = g_progress.state;
    s.fraction = fraction;
    s.pages = pages;
    s.finishing = false;
    if (pages == 1) {
        s.firstPageSeconds = now;
        s.firstPageFraction = fraction;
    }
    g_progress.lastPageAt = now;
    g_progress.dirty = true;
    if (g_progress.draw && RedrawDue(g_progress.lastDrawAt, now)) {
        Draw(now);
    }
}

// On the ticker thread, ten times a second.
void OnTick() {
    const uint64_t written = SampleHidden();
    const double now = SecondsSinceStart();
    std::lock_guard<std::mutex> hold(g_progress.lock);
    if (!g_progress.draw) {
        return;
    }
    ProgressState& s = g_progress.state;
    if (s.pages > 0 && now - g_progress.lastPageAt >= kFinishingAfterSeconds) {
        s.finishing = true;
        s.zip = g_progress.zip;
        s.finishingSeconds = now - g_progress.lastPageAt;
        s.archiveBytes = g_progress.zip ? written : 0;
        Draw(now);
    } else if (g_progress.dirty && RedrawDue(g_progress.lastDrawAt, now)) {
        Draw(now);
    }
}

void OnFirstInterrupt() {
    SampleHidden();  // what is open now may be closed when the stop comes
    // Said before the cancel (here or at the next page), which may end the
    // run at once.
    SayInterrupted();
    g_progress.cancelled = true;
    CancelConversionAsync();
}

// Runs on the watcher thread while the library may still be at work on the
// main thread; the process ends right after, without unwinding.
void OnStop() {
    g_ticker.Stop();  // the cleanup reads what it noted
    {
        std::lock_guard<std::mutex> hold(g_progress.lock);
        EndProgressLine();
        WriteText(stderr, "tabulon: stopped\n");
    }
    // Never given back: the main thread changes nothing of what the cleanup
    // is handed from now on.
    g_leftovers.lock.lock();
}

// What the process that cleans up after the stop needs, with what this one
// holds open noted once more.
std::string SaveLeftovers() {
    SampleHidden();
    return g_leftovers.Saved();
}

std::string Pages(unsigned n) {
    return std::to_string(n) + (n == 1 ? " page" : " pages");
}

// Paths from and to the tool's UTF-8 text. On Windows a narrow std::string
// would convert through the ANSI code page; char8_t says UTF-8 everywhere.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string TextOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

int Fail(int code, const std::string& what, const std::string& path, const std::string& why) {
    PrintText(stderr, "tabulon: %s: %s%s%s\n", what.c_str(), path.c_str(), why.empty() ? "" : ": ",
              why.c_str());
    return code;
}

const std::string kReportError = "not a readable matrix report";
const std::string kOutputError = "could not write the output";

// Checks the tool can make itself, so that the common mistakes get words
// instead of a bare result code.
int CheckPaths(const Options& opt) {
    std::error_code ec;
    fs::file_status st = fs::status(PathOf(opt.report), ec);
    if (!fs::exists(st)) {
        return Fail(1, kReportError, opt.report, "no such file");
    }
    if (!fs::is_regular_file(st)) {
        return Fail(1, kReportError, opt.report, "not a regular file");
    }
    if (!std::ifstream(PathOf(opt.report), std::ios::binary)) {
        return Fail(1, kReportError, opt.report, "cannot be opened for reading");
    }
    for (const std::string& extra : opt.extraFiles) {
        if (!fs::is_regular_file(PathOf(extra), ec)) {
            return Fail(2, kOutputError, opt.output, "extra file " + extra + " does not exist");
        }
    }
    if (opt.zip) {
        fs::path parent = PathOf(opt.output).parent_path();
        if (!parent.empty() && !fs::is_directory(parent, ec)) {
            return Fail(2, kOutputError, opt.output,
                        "directory " + TextOf(parent) + " does not exist");
        }
        if (fs::is_directory(PathOf(opt.output), ec)) {
            return Fail(2, kOutputError, opt.output, "is a directory");
        }
    } else {
        if (fs::exists(PathOf(opt.output), ec) && !fs::is_directory(PathOf(opt.output), ec)) {
            return Fail(2, kOutputError, opt.output, "exists and is not a directory");
        }
        std::lock_guard<std::mutex> hold(g_leftovers.lock);
        if (!g_leftovers.made.Make(PathOf(opt.output), ec)) {
            return Fail(2, kOutputError, opt.output, ec.message());
        }
    }
    return 0;
}

std::set<std::string> EntriesOf(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(PathOf(dir), ec)) {
        names.insert(TextOf(entry.path().filename()));
    }
    return names;
}

// Why the library refused, in its own words (GetLastConversionError).
std::string LibraryReason() {
    const TBNI_CHAR* text = GetLastConversionError();
    std::u16string units;
    for (; text != nullptr && *text != 0; ++text) {
        units.push_back(static_cast<char16_t>(*text));
    }
    return ToUtf8(units);
}

std::vector<fs::path> AbsoluteExtraFiles(const Options& opt) {
    std::vector<fs::path> files;
    for (const std::string& extra : opt.extraFiles) {
        std::error_code ec;
        files.push_back(fs::absolute(PathOf(extra), ec));
    }
    return files;
}

void StartTicker() {
    g_ticker.Start(&OnTick, std::chrono::milliseconds(100));  // without it: no bar between pages
}

int Convert(const Options& opt) {
    if (int code = CheckPaths(opt)) {
        return code;
    }
    // In zip mode the hidden archive lies beside OUTPUT, in directory mode
    // a hidden copy lies inside it.
    {
        std::lock_guard<std::mutex> hold(g_leftovers.lock);
        g_leftovers.hidden.emplace(opt.zip ? PathOf(opt.output).parent_path() : PathOf(opt.output),
                                   opt.zip ? PathOf(opt.output) : fs::path());
    }
    if (!g_leftovers.temp->NoteExtraFiles(AbsoluteExtraFiles(opt))) {
        return Fail(2, kOutputError, opt.output,
                    "cannot note the extra files in the temporary directory");
    }
    std::set<std::string> before;
    if (!opt.zip) {
        before = EntriesOf(opt.output);
    }
    std::u16string report = ToUtf16(opt.report);
    std::u16string name = ToUtf16(opt.name);
    std::u16string output = ToUtf16(opt.output);
    std::vector<std::u16string> extras;
    for (const std::string& e : opt.extraFiles) {
        extras.push_back(ToUtf16(e));
    }
    std::vector<const char16_t*> extraPtrs;
    for (const std::u16string& e : extras) {
        extraPtrs.push_back(e.c_str());
    }

    std::error_code ec;
    g_progress.state.reportBytes = fs::file_size(PathOf(opt.report), ec);
    g_progress.zip = opt.zip;
    g_progress.start = Clock::now();
    StartTicker();
    // TBNI_CHAR is char16_t, or wchar_t on Windows: the same 16-bit units.
    const auto text = [](const std::u16string& s) {
        return reinterpret_cast<const TBNI_CHAR*>(s.c_str());
    };
    int result = ConvertReport(
        text(report), text(name), text(output), opt.maxBytes, opt.maxRows, opt.zip,
        extraPtrs.empty() ? nullptr : reinterpret_cast<const TBNI_CHAR* const*>(extraPtrs.data()),
        static_cast<uint32_t>(extraPtrs.size()), &OnProgress);
    const std::string reason = result == ConvertSuccess ? std::string() : LibraryReason();
    g_ticker.Stop();
    Settle(result != ConvertSuccess);
    {
        std::lock_guard<std::mutex> hold(g_progress.lock);
        if (g_progress.lineOpen) {
            WriteText(stderr, "\r\x1b[K");
            g_progress.lineOpen = false;
        }
    }
    if (result == ConvertInputError) {
        return Fail(1, kReportError, opt.report,
                    reason.empty() ? "no table with id=\"maintable\", column-heading row or row "
                                     "group found"
                                   : reason);
    }
    if (result != ConvertSuccess) {
        return Fail(result, kOutputError, opt.output, reason);
    }

    fs::path delivered = PathOf(opt.output);
    if (!opt.zip) {
        for (const std::string& entry : EntriesOf(opt.output)) {
            if (!before.count(entry) && fs::is_directory(PathOf(opt.output) / PathOf(entry), ec)) {
                delivered = PathOf(opt.output) / PathOf(entry);
            }
        }
    }
    // Relative to the working directory when OUTPUT was, else absolute.
    const std::string where =
        opt.zip ? " into " + opt.output
                : ". Open " + TextOf((delivered / "index.html").lexically_normal());
    const unsigned pages = g_progress.pages;
    if (g_progress.cancelled) {
        // A result cut short must not pass for a whole one: its own status,
        // and how far it goes.
        const std::optional<unsigned> row = LastDeliveredRow(delivered, opt.zip);
        const std::string rows = row ? ": rows 1-" + std::to_string(*row) + " delivered" : "";
        PrintText(stdout, "Converted %s: cancelled after %s%s%s\n", opt.report.c_str(),
                  Pages(pages).c_str(), rows.c_str(), where.c_str());
        return kCancelled;
    }
    PrintText(stdout, "Converted %s: %s%s\n", opt.report.c_str(), Pages(pages).c_str(),
              where.c_str());
    return 0;
}

}  // namespace

// The tool's body. main() below on POSIX; on Windows console_win32.cpp's
// wmain() calls it with the UTF-16 arguments converted to UTF-8.
int ToolMain(int argc, char** argv);

#ifndef _WIN32
int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == kFinishStoppedRun) {
        return FinishStoppedRun();
    }
    return ToolMain(argc, argv);
}
#endif

int ToolMain(int argc, char** argv) {
    ParseResult parsed = ParseOptions(argc, argv);
    if (!parsed.options) {
        PrintText(stderr, "tabulon: %s. Try 'tabulon --help'.\n", parsed.error.c_str());
        return kUsageError;
    }
    const Options& opt = *parsed.options;
    if (opt.help) {
        WriteText(stdout, HelpText());
        return 0;
    }
    if (opt.version) {
        PrintText(stdout, "tabulon %s (interface version %d)\n", TABULON_VERSION, GetTBNIVersion());
        return 0;
    }

    // Interrupts are taken before anything is made that a signal's default
    // action would leave behind.
    g_progress.draw = !opt.quiet && StderrIsTerminal();
    g_progress.width = TerminalColumns();
    WatchInterrupts(&OnFirstInterrupt, &OnStop,
                    StopCleanup{&SaveLeftovers, [] { g_leftovers.CleanUpAfterStop(); }});

    // The library stages in a directory of the tool's own, so that even a
    // run stopped at once can take everything it staged away with it; what
    // runs killed outright left goes first.
    std::string error;
    PrivateTempDir::ReclaimAbandoned(TemporaryDirectory());
    std::unique_ptr<PrivateTempDir> temp = PrivateTempDir::Make(TemporaryDirectory(), error);
    if (!temp) {
        return Fail(2, kOutputError, opt.output, error);
    }
    const std::filesystem::path stagingPath = temp->Path();
    {
        std::lock_guard<std::mutex> hold(g_leftovers.lock);
        g_leftovers.temp = std::move(temp);
    }
    if (!UseTemporaryDirectory(stagingPath)) {
        Settle(true);
        return Fail(2, kOutputError, opt.output, "cannot set the temporary directory");
    }

    int code = Convert(opt);
    Settle(code != 0 && code != kCancelled);
    return code;
}
