/*
 * Turns argv into an Options value or a one-line error, and holds the help text. ParseOptions
 * walks the arguments once, sorting them into positionals, plain flags and flags with a value, and
 * returns at the first error. What depends on the whole command line waits until the walk is over:
 * the number of positionals, clashes among the extra files, archive or directory, and the default
 * name. All of it works on text alone, without touching the file system.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

namespace tabulon_tool {
namespace {

// Accepts 1 to INT32_MAX and leaves `out` as it was on failure, so a default survives there.
bool ParseLimit(std::string_view text, int32_t& out) {
    if (text.empty()) {
        return false;
    }
    // strtoll needs a NUL at the end, which a string_view does not promise.
    std::string copy(text);
    // strtoll sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(copy.c_str(), &end, 10);
    // `end` must reach the NUL: "50" passes, "50k" stops at the k and is refused, and "k" converts
    // nothing, leaving `end` at the start. 2147483648 fits a long long but fails the last test.
    if (errno != 0 || end == copy.c_str() || *end != '\0' || value < 1 || value > INT32_MAX) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

std::string Folded(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Case does not matter: "Out.ZIP" gives the tail ".ZIP", folded to ".zip". The length test keeps
// the subtraction below from wrapping around.
bool EndsWithZip(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string tail = path.substr(path.size() - 4);
    return Folded(tail) == ".zip";
}

// The library lets a later extra file replace an earlier one of the same
// name, and one named index.html replace the index; the tool refuses both
// before anything moves. Names are compared without ASCII case, as they
// would clash once the archive is unpacked on Windows; a backslash ends a
// directory as it does for the library.
std::string ExtraNameClash(const std::vector<std::string>& extras) {
    std::map<std::string, std::string> seen;
    for (const std::string& extra : extras) {
        // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole text
        // is the name. "a/Log.txt" and "b\log.TXT" both become "log.txt" and clash.
        std::string name = Folded(extra.substr(extra.find_last_of("/\\") + 1));
        if (name == "index.html") {
            return "--extra " + extra + " would replace the index";
        }
        // emplace keeps the entry already there, so on a clash `it` still holds the first file as
        // the user typed it, for the message.
        auto [it, added] = seen.emplace(name, extra);
        if (!added) {
            return "--extra " + it->second + " and " + extra + " have the same name";
        }
    }
    return {};
}

}  // namespace

std::string HelpText() {
    return "Usage: tabulon REPORT OUTPUT [options]\n"
           "Cuts an HTML matrix report into self-contained pages plus index.html.\n"
           "\n"
           "  REPORT            the report to convert (an HTML file with table id=\"maintable\")\n"
           "  OUTPUT            a .zip archive to create, or a directory to deliver into\n"
           "                    (created when missing; the result lands in OUTPUT/NAME,\n"
           "                    or NAME1, NAME2, ... when that is taken)\n"
           "\n"
           "Options:\n"
           "  --name NAME       report name: page and directory names, index title\n"
           "                    (default: the report's file name without its extension)\n"
           "  --zip, --dir      force archive or directory output (default: .zip names\n"
           "                    give an archive, anything else a directory)\n"
           "  --max-bytes N     bytes per page, header and footer included (default 1048576)\n"
           "  --max-rows N      row groups per page (default 1000)\n"
           "  --extra FILE      move FILE beside the pages (repeatable; the file is moved,\n"
           "                    not copied)\n"
           "                    (no two with the same name, none named index.html)\n"
           "  -q, --quiet       print only the result line\n"
           "  -h, --help        print this help\n"
           "  --version         print the tool's and the interface's version\n"
           "  --                end of options: what follows is REPORT and OUTPUT\n"
           "\n"
           "Options take their value as the next argument or after '=' (--max-rows=50).\n"
#if defined(_WIN32)
           // A console's control events; no signals.
           "Ctrl-C (or Ctrl-Break) once: finish with the pages written so far.\n"
           "Twice, or the console closed: stop at once, leaving nothing behind.\n"
           "Exit status: 0 done, 1 the report is not a readable matrix report,\n"
           "2 the output could not be written, 3 interrupted: the pages written until\n"
           "then were delivered, 64 usage error, 130 when stopped at once.\n";
#else
           "Ctrl-C (or SIGTERM, SIGHUP, ...) once: finish with the pages written so far.\n"
           "Twice: stop at once, leaving nothing behind.\n"
           "Exit status: 0 done, 1 the report is not a readable matrix report,\n"
           "2 the output could not be written, 3 interrupted: the pages written until\n"
           "then were delivered, 64 usage error,\n"
           "128 + the signal's number when stopped at once (130 for Ctrl-C).\n";
#endif
}

ParseResult ParseOptions(int argc, const char* const* argv) {
    Options opt;
    std::vector<std::string> positional;
    std::optional<bool> forcedZip;
    // Each error leaves through here, which keeps `options` empty whenever `error` is set.
    auto fail = [](std::string message) { return ParseResult{std::nullopt, std::move(message)}; };

    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" is too short to be an option and counts as a positional, as does everything
        // after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--flag=value" is the same as "--flag value".
        std::optional<std::string_view> attached;
        // The first '=' splits, so "--name=a=b" gives the name "a=b". Short options are not split:
        // "-q=1" ends as an unknown option.
        if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            attached = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        const bool takesValue =
            arg == "--name" || arg == "--extra" || arg == "--max-bytes" || arg == "--max-rows";
        if (!takesValue) {
            if (attached) {
                return fail(std::string(arg) + " takes no value");
            }
            if (arg == "--help" || arg == "-h") {
                opt.help = true;
            } else if (arg == "--version") {
                opt.version = true;
            } else if (arg == "--quiet" || arg == "-q") {
                opt.quiet = true;
            } else if (arg == "--zip" || arg == "--dir") {
                bool zip = arg == "--zip";
                // Repeating the same flag is accepted; only the opposite one is an error.
                if (forcedZip && *forcedZip != zip) {
                    return fail("--zip and --dir exclude each other");
                }
                forcedZip = zip;
            } else {
                return fail("unknown option " + std::string(arg));
            }
            continue;
        }
        if (!attached && i + 1 >= argc) {
            return fail(std::string(arg) + " needs a value");
        }
        // Stepping `i` here keeps the loop from reading the value as an argument of its own. The
        // value is taken as it stands, even with a leading dash: "--name --zip" names the report
        // "--zip".
        std::string_view v = attached ? *attached : std::string_view(argv[++i]);
        if (arg == "--name") {
            opt.name = v;
        } else if (arg == "--extra") {
            opt.extraFiles.emplace_back(v);
        } else if (!ParseLimit(v, arg == "--max-bytes" ? opt.maxBytes : opt.maxRows)) {
            return fail(std::string(arg) + " takes a whole number from 1 to 2147483647");
        }
    }
    // Must come before the count of positionals, so that "--help" works alone. An error earlier on
    // the line still wins, since the walk has returned by then.
    if (opt.help || opt.version) {
        return ParseResult{opt, {}};
    }
    if (positional.size() != 2) {
        return fail(positional.size() < 2 ? "expected REPORT and OUTPUT"
                                          : "too many arguments: expected REPORT and OUTPUT");
    }
    if (std::string clash = ExtraNameClash(opt.extraFiles); !clash.empty()) {
        return fail(clash);
    }
    opt.report = positional[0];
    opt.output = positional[1];
    opt.zip = forcedZip ? *forcedZip : EndsWithZip(opt.output);
    // Also reached by "--name=", whose empty value counts as no name. For "in/q3.final.html" the
    // stem is "q3.final": only the last extension goes.
    if (opt.name.empty()) {
        // Through char8_t: on Windows a narrow string is read in the ANSI code page.
        const std::u8string stem =
            std::filesystem::path(std::u8string(opt.report.begin(), opt.report.end()))
                .stem()
                .u8string();
        opt.name.assign(stem.begin(), stem.end());
    }
    return ParseResult{opt, {}};
}

}  // namespace tabulon_tool
