// Writes one benchmark input for bench/run:
//
//   bench_make_report lines    MEGABYTES PATH   one table row a line
//   bench_make_report oneline  MEGABYTES PATH   the same report minified onto one line
//   bench_make_report biggroup MEGABYTES PATH   one row group of that size
//
// Prints "groups lines" of what it wrote. Streams in chunks, so even a
// gigabyte costs the generator little memory.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report_generator.h"

namespace {

// Copies `from` to `to` without its line ends: a minified report.
bool Minify(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = in != nullptr && out != nullptr;
    std::string block(1 << 20, '\0');
    while (ok) {
        const size_t got = std::fread(block.data(), 1, block.size(), in);
        if (got == 0) {
            break;
        }
        size_t kept = 0;
        for (size_t i = 0; i < got; ++i) {
            if (block[i] != '\n') {
                block[kept++] = block[i];
            }
        }
        ok = std::fwrite(block.data(), 1, kept, out) == kept;
    }
    ok = in != nullptr && std::ferror(in) == 0 && ok;
    if (in != nullptr) {
        std::fclose(in);
    }
    if (out != nullptr) {
        ok = std::fclose(out) == 0 && ok;
    }
    return ok;
}

// A report whose table body is one row group of about `bytes` bytes: one
// rowspan over every row.
bool WriteBigGroup(const std::string& path, size_t bytes, size_t* lines) {
    const std::string row =
        "<tr><td>Gadgets</td><td class=\"num\">412.5</td><td class=\"num\">87.0</td>"
        "<td>Caf\xE9 \x93preliminary\x94</td></tr>\n";
    const size_t rows = bytes / row.size() + 1;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    std::string chunk =
        "<!DOCTYPE html>\n<html>\n<head>\n<title>One group</title>\n</head>\n<body>\n"
        "<table id=\"maintable\">\n<tbody>\n"
        "<tr><td class=\"columnHeading\">Branch</td><td class=\"columnHeading\">Q1</td></tr>\n"
        "<tr><td rowspan=\"" +
        std::to_string(rows) + "\">Branch 1</td><td>first</td></tr>\n";
    bool ok = true;
    for (size_t i = 1; ok && i < rows; ++i) {
        chunk += row;
        if (chunk.size() >= (1u << 20)) {
            ok = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
            chunk.clear();
        }
    }
    chunk += "</tbody>\n</table>\n</body>\n</html>\n";
    ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    ok = std::fclose(out) == 0 && ok;
    *lines = rows + 13;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s lines|oneline|biggroup MEGABYTES PATH\n", argv[0]);
        return 64;
    }
    const std::string kind = argv[1];
    const size_t bytes = static_cast<size_t>(std::atol(argv[2])) << 20;
    const std::string path = argv[3];
    if (kind == "biggroup") {
        size_t lines = 0;
        if (!WriteBigGroup(path, bytes, &lines)) {
            return 1;
        }
        std::printf("1 %zu\n", lines);
        return 0;
    }
    const std::string target = kind == "oneline" ? path + ".lines" : path;
    const tabulon_bench::GeneratedReport made = tabulon_bench::GenerateReport(target, bytes);
    if (made.groups == 0) {
        return 1;
    }
    if (kind == "oneline") {
        const bool ok = Minify(target, path);
        std::remove(target.c_str());
        if (!ok) {
            return 1;
        }
        std::printf("%zu 1\n", made.groups);
        return 0;
    }
    std::printf("%zu %zu\n", made.groups, made.lines);
    return 0;
}
