#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace tabulon_tool {
namespace {

bool ParseLimit(std::string_view text, int32_t& out) {
    if (text.empty()) {
        return false;
    }
    std::string copy(text);
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(copy.c_str(), &end, 10);
    if (errno != 0 || end == copy.c_str() || *end != '\0' || value < 1 || value > INT32_MAX) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

bool EndsWithZip(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == ".zip";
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
           "  --quiet           print only the result line\n"
           "  --help, --version\n"
           "\n"
           "Ctrl-C once: finish with the pages written so far. Twice: stop at once.\n"
           "Exit status: 0 done, 1 the report is not a readable matrix report,\n"
           "2 the output could not be written, 64 usage error.\n";
}

ParseResult ParseOptions(int argc, const char* const* argv) {
    Options opt;
    std::vector<std::string> positional;
    std::optional<bool> forcedZip;
    auto fail = [](std::string message) { return ParseResult{std::nullopt, std::move(message)}; };

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string_view flag) -> const char* {
            if (i + 1 >= argc) {
                return nullptr;
            }
            (void)flag;
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            opt.help = true;
        } else if (arg == "--version") {
            opt.version = true;
        } else if (arg == "--quiet" || arg == "-q") {
            opt.quiet = true;
        } else if (arg == "--zip" || arg == "--dir") {
            bool zip = arg == "--zip";
            if (forcedZip && *forcedZip != zip) {
                return fail("--zip and --dir exclude each other");
            }
            forcedZip = zip;
        } else if (arg == "--name" || arg == "--extra" || arg == "--max-bytes" ||
                   arg == "--max-rows") {
            const char* v = value(arg);
            if (!v) {
                return fail(std::string(arg) + " needs a value");
            }
            if (arg == "--name") {
                opt.name = v;
            } else if (arg == "--extra") {
                opt.extraFiles.emplace_back(v);
            } else if (!ParseLimit(v, arg == "--max-bytes" ? opt.maxBytes : opt.maxRows)) {
                return fail(std::string(arg) + " takes a whole number from 1 to 2147483647");
            }
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            return fail("unknown option " + std::string(arg));
        } else {
            positional.emplace_back(arg);
        }
    }
    if (opt.help || opt.version) {
        return ParseResult{opt, {}};
    }
    if (positional.size() != 2) {
        return fail(positional.size() < 2 ? "expected REPORT and OUTPUT"
                                          : "too many arguments: expected REPORT and OUTPUT");
    }
    opt.report = positional[0];
    opt.output = positional[1];
    opt.zip = forcedZip ? *forcedZip : EndsWithZip(opt.output);
    if (opt.name.empty()) {
        // Through char8_t: on Windows a narrow string is read in the ANSI code page.
        const std::u8string stem =
            std::filesystem::path(std::u8string(opt.report.begin(), opt.report.end())).stem().u8string();
        opt.name.assign(stem.begin(), stem.end());
    }
    return ParseResult{opt, {}};
}

}  // namespace tabulon_tool
