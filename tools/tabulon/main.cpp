// tabulon: converts a matrix report by hand, through the same exported
// functions any host calls.
#include <TabulonInterop.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "console.h"
#include "options.h"
#include "progress_bar.h"
#include "utf16.h"

namespace fs = std::filesystem;
using namespace tabulon_tool;

namespace {

constexpr int kUsageError = 64;

// The progress callback is a plain function pointer, so its state lives here.
struct ProgressContext {
    bool draw = false;
    unsigned width = 80;
    uint64_t reportBytes = 0;
    std::chrono::steady_clock::time_point start;
    std::atomic<unsigned> pages{0};
    std::atomic<bool> cancelled{false};
};
ProgressContext g_progress;

void OnProgress(float fraction) {
    unsigned pages = ++g_progress.pages;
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
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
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
    std::fprintf(stderr, "tabulon: %s: %s%s%s\n", what.c_str(), path.c_str(),
                 why.empty() ? "" : ": ", why.c_str());
    return code;
}

// Checks the tool can make itself, so that the common mistakes get words
// instead of a bare result code.
int CheckPaths(const Options& opt) {
    const std::string report = "not a readable matrix report";
    const std::string output = "could not write the output";
    std::error_code ec;
    fs::file_status st = fs::status(PathOf(opt.report), ec);
    if (!fs::exists(st)) {
        return Fail(1, report, opt.report, "no such file");
    }
    if (!fs::is_regular_file(st)) {
        return Fail(1, report, opt.report, "not a regular file");
    }
    if (!std::ifstream(PathOf(opt.report), std::ios::binary)) {
        return Fail(1, report, opt.report, "cannot be opened for reading");
    }
    for (const std::string& extra : opt.extraFiles) {
        if (!fs::is_regular_file(PathOf(extra), ec)) {
            return Fail(2, output, opt.output, "extra file " + extra + " does not exist");
        }
    }
    if (opt.zip) {
        fs::path parent = PathOf(opt.output).parent_path();
        if (!parent.empty() && !fs::is_directory(parent, ec)) {
            return Fail(2, output, opt.output, "directory " + TextOf(parent) + " does not exist");
        }
        if (fs::is_directory(PathOf(opt.output), ec)) {
            return Fail(2, output, opt.output, "is a directory");
        }
    } else {
        if (fs::exists(PathOf(opt.output), ec) && !fs::is_directory(PathOf(opt.output), ec)) {
            return Fail(2, output, opt.output, "exists and is not a directory");
        }
        fs::create_directories(PathOf(opt.output), ec);
        if (ec) {
            return Fail(2, output, opt.output, ec.message());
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
        std::fprintf(stderr, "tabulon: %s. Try 'tabulon --help'.\n", parsed.error.c_str());
        return kUsageError;
    }
    const Options& opt = *parsed.options;
    if (opt.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("tabulon %s (interface version %d)\n", TABULON_VERSION, GetTBNIVersion());
        return 0;
    }
    if (int code = CheckPaths(opt)) {
        return code;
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
    g_progress.reportBytes = fs::file_size(PathOf(opt.report), ec);
    g_progress.draw = !opt.quiet && StderrIsTerminal();
    g_progress.width = TerminalColumns();
    g_progress.start = std::chrono::steady_clock::now();
    WatchInterrupts([] {
        g_progress.cancelled = true;
        std::fputs(
            "\ntabulon: interrupted; finishing with the pages written so far "
            "(Ctrl-C again stops at once)\n",
            stderr);
        CancelConversionAsync();
    });

    // TBNI_CHAR is char16_t, or wchar_t on Windows: the same 16-bit units.
    const auto text = [](const std::u16string& s) {
        return reinterpret_cast<const TBNI_CHAR*>(s.c_str());
    };
    int result = ConvertReport(
        text(report), text(name), text(output), opt.maxBytes, opt.maxRows, opt.zip,
        extraPtrs.empty() ? nullptr : reinterpret_cast<const TBNI_CHAR* const*>(extraPtrs.data()),
        static_cast<uint32_t>(extraPtrs.size()), &OnProgress);
    if (g_progress.draw && g_progress.pages > 0) {
        std::fputs("\r\x1b[K", stderr);
    }

    if (result == ConvertInputError) {
        return Fail(1, "not a readable matrix report", opt.report,
                    "no table with id=\"maintable\", column-heading row or row group found");
    }
    if (result != ConvertSuccess) {
        return Fail(result, "could not write the output", opt.output, "");
    }
    unsigned pages = g_progress.pages;
    const char* note = g_progress.cancelled ? " (cancelled)" : "";
    if (opt.zip) {
        std::printf("Converted %s: %u pages%s into %s\n", opt.report.c_str(), pages, note,
                    opt.output.c_str());
    } else {
        std::string delivered;
        for (const std::string& entry : EntriesOf(opt.output)) {
            if (!before.count(entry) && fs::is_directory(PathOf(opt.output) / PathOf(entry), ec)) {
                delivered = entry;
            }
        }
        std::printf("Converted %s: %u pages%s. Open %s\n", opt.report.c_str(), pages, note,
                    TextOf(PathOf(opt.output) / PathOf(delivered) / "index.html").c_str());
    }
    return 0;
}
