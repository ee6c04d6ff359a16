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
#include "hidden_leftovers.h"
#include "made_directories.h"
#include "options.h"
#include "private_temp.h"
#include "progress_bar.h"
#include "utf16.h"

namespace fs = std::filesystem;
using namespace tabulon_tool;

namespace {

constexpr int kUsageError = 64;

// The progress callback is a plain function pointer, so its state lives here.
// `lock` keeps the progress line and the interrupt watcher's messages apart.
struct ProgressContext {
    std::mutex lock;
    bool draw = false;
    bool lineOpen = false;  // a bar is on the terminal without a line end
    unsigned width = 80;
    uint64_t reportBytes = 0;
    std::chrono::steady_clock::time_point start;
    std::atomic<unsigned> pages{0};
    std::atomic<bool> cancelled{false};
};
ProgressContext g_progress;

// What the run leaves in the file system until it is over: taken away on
// every way out, by the main thread or, after a stop at once, by
// CleanUpAfterStop.
struct Leftovers {
    std::unique_ptr<PrivateTempDir> temp;
    MadeDirectories made;
    std::optional<HiddenLeftovers> hidden;
};
Leftovers g_leftovers;

// The private temporary directory always goes; on failure the output
// directories the tool made go too.
void Settle(bool failed) {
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

void OnProgress(float fraction) {
    unsigned pages = ++g_progress.pages;
    if (g_progress.cancelled) {
        // An interrupt that came before the conversion had started found
        // nothing to cancel.
        CancelConversionAsync();
    }
    if (!g_progress.draw) {
        return;
    }
    ProgressState state;
    state.fraction = fraction;
    state.pages = pages;
    state.reportBytes = g_progress.reportBytes;
    state.elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - g_progress.start).count();
    std::string line = RenderProgress(state, g_progress.width - 1);
    std::lock_guard<std::mutex> hold(g_progress.lock);
    PrintText(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    g_progress.lineOpen = true;
}

void OnFirstInterrupt() {
    g_progress.cancelled = true;
    CancelConversionAsync();
    std::lock_guard<std::mutex> hold(g_progress.lock);
    EndProgressLine();
    WriteText(stderr,
              "tabulon: interrupted; finishing with the pages written so far "
              "(interrupt again to stop at once)\n");
}

// Runs on the watcher thread while the library may still be at work on the
// main thread; the process ends right after, without unwinding.
void OnStop() {
    std::lock_guard<std::mutex> hold(g_progress.lock);
    EndProgressLine();
    WriteText(stderr, "tabulon: stopped\n");
}

// Runs once the stopped process has ended, so the library cannot be writing
// any more: its staging, a half-written archive or directory beside OUTPUT,
// and the output directories the tool made (when still empty) go. No lock is
// taken: a thread that held one is gone.
void CleanUpAfterStop() {
    if (g_leftovers.temp) {
        g_leftovers.temp->Remove();
    }
    if (g_leftovers.hidden) {
        g_leftovers.hidden->RemoveNew();
    }
    g_leftovers.made.RemoveEmpty();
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

int Convert(const Options& opt) {
    if (int code = CheckPaths(opt)) {
        return code;
    }
    g_leftovers.hidden.emplace(opt.zip ? PathOf(opt.output).parent_path() : PathOf(opt.output));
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
    g_progress.reportBytes = fs::file_size(PathOf(opt.report), ec);
    g_progress.start = std::chrono::steady_clock::now();
    // TBNI_CHAR is char16_t, or wchar_t on Windows: the same 16-bit units.
    const auto text = [](const std::u16string& s) {
        return reinterpret_cast<const TBNI_CHAR*>(s.c_str());
    };
    int result = ConvertReport(
        text(report), text(name), text(output), opt.maxBytes, opt.maxRows, opt.zip,
        extraPtrs.empty() ? nullptr : reinterpret_cast<const TBNI_CHAR* const*>(extraPtrs.data()),
        static_cast<uint32_t>(extraPtrs.size()), &OnProgress);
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
                    "no table with id=\"maintable\", column-heading row or row group found");
    }
    if (result != ConvertSuccess) {
        return Fail(result, kOutputError, opt.output, "");
    }
    std::string pages = Pages(g_progress.pages);
    const char* note = g_progress.cancelled ? " (cancelled)" : "";
    if (opt.zip) {
        PrintText(stdout, "Converted %s: %s%s into %s\n", opt.report.c_str(), pages.c_str(), note,
                  opt.output.c_str());
    } else {
        std::string delivered;
        for (const std::string& entry : EntriesOf(opt.output)) {
            if (!before.count(entry) && fs::is_directory(PathOf(opt.output) / PathOf(entry), ec)) {
                delivered = entry;
            }
        }
        // Relative to the working directory when OUTPUT was, else absolute.
        fs::path index = (PathOf(opt.output) / PathOf(delivered) / "index.html").lexically_normal();
        PrintText(stdout, "Converted %s: %s%s. Open %s\n", opt.report.c_str(), pages.c_str(), note,
                  TextOf(index).c_str());
    }
    return 0;
}

}  // namespace

// The tool's body. main() below on POSIX; on Windows console_win32.cpp's
// wmain() calls it with the UTF-16 arguments converted to UTF-8.
int ToolMain(int argc, char** argv);

#ifndef _WIN32
int main(int argc, char** argv) {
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

    // The library stages in a directory of the tool's own, so that even a
    // run stopped at once can take everything it staged away with it.
    std::string error;
    g_leftovers.temp = PrivateTempDir::Make(TemporaryDirectory(), error);
    if (!g_leftovers.temp) {
        return Fail(2, kOutputError, opt.output, error);
    }
    if (!UseTemporaryDirectory(g_leftovers.temp->Path())) {
        Settle(true);
        return Fail(2, kOutputError, opt.output, "cannot set the temporary directory");
    }
    g_progress.draw = !opt.quiet && StderrIsTerminal();
    g_progress.width = TerminalColumns();
    WatchInterrupts(&OnFirstInterrupt, &OnStop, &CleanUpAfterStop);

    int code = Convert(opt);
    Settle(code != 0);
    return code;
}
