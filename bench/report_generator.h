// A matrix report of a chosen size for benchmarks, written straight to a file
// in chunks so that even a report of gigabytes costs the generator little
// memory. Header-only: every bench/*.cpp is a program of its own.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tabulon_bench {

// Writes a report of at least `bytes` bytes to `path`: a head with styles and
// a script, the main table with its heading row, row groups of 1 to 4 rows
// (one in seven with a nested table in a cell, Windows-1252 and UTF-8 text
// mixed as real exports have them), and the footer, one table row a line.
struct GeneratedReport {
    size_t groups = 0;  // 0: the file could not be written
    size_t lines = 0;
};

inline GeneratedReport GenerateReport(const std::string& path, size_t bytes) {
    GeneratedReport made;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return made;
    }
    std::string chunk =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Sales by branch and product</title>\n"
        "<style>\n  table.matrix td { border: 1px solid #999; padding: 2px 6px; }\n"
        "  td.columnHeading { background: #234; color: #fff; }\n</style>\n"
        "<script>\n  function toggle(td) { td.parentElement.classList.toggle(\"hl\"); }\n"
        "</script>\n</head>\n<body>\n<h1>Sales by branch and product</h1>\n"
        "<table id=\"maintable\" class=\"matrix\">\n<tbody>\n"
        "<tr><td class=\"columnHeading\">Branch</td><td class=\"columnHeading\">Product</td>"
        "<td class=\"columnHeading\">Q1</td><td class=\"columnHeading\">Q2</td>"
        "<td class=\"columnHeading\">Notes</td></tr>\n";
    const char* products[] = {"Gadgets", "Widgets", "Sprockets", "Gizmos"};
    const char* notes[] = {"&nbsp;", "Caf\xC3\xA9 promotion", "Caf\xE9 \x93preliminary\x94",
                           "&nbsp;"};
    const std::string footer =
        "</tbody>\n</table>\n<p>Figures in thousands.</p>\n"
        "<script>document.title += \" (pages)\";</script>\n</body>\n</html>\n";
    size_t written = 0;
    size_t groups = 0;
    size_t lines = 17;  // head and heading row
    unsigned seed = 12345;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    bool ok = true;
    while (ok && written + chunk.size() + footer.size() < bytes) {
        ++groups;
        const unsigned rows = 1 + next(4);
        for (unsigned row = 0; row < rows; ++row) {
            chunk += "<tr>";
            if (row == 0) {
                chunk += "<td rowspan=\"" + std::to_string(rows) + "\" onclick=\"toggle(this)\">" +
                         "Branch " + std::to_string(groups) + "</td>";
            }
            chunk += std::string("<td>") + products[row] + "</td><td class=\"num\">" +
                     std::to_string(next(1000)) + "." + std::to_string(next(10)) +
                     "</td><td class=\"num\">" + std::to_string(next(1000)) + ".0</td>";
            if (groups % 7 == 0 && row == 0) {
                chunk += "<td><table class=\"detail\"><tr><td>net</td><td>" +
                         std::to_string(next(100)) + "</td></tr></table></td>";
            } else {
                chunk += std::string("<td>") + notes[next(4)] + "</td>";
            }
            chunk += "</tr>\n";
            ++lines;
        }
        if (chunk.size() >= (1u << 20)) {
            ok = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
            written += chunk.size();
            chunk.clear();
        }
    }
    chunk += footer;
    ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    ok = std::fclose(out) == 0 && ok;
    if (ok) {
        made.groups = groups;
        made.lines = lines + 7;  // footer
    }
    return made;
}

}  // namespace tabulon_bench
