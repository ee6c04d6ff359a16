// The tree a directory-mode conversion must deliver, built from the report's
// pieces and the row ranges of its pages.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "conversion_env.h"
#include "report_fixture.h"

namespace e2e {

using RowRanges = std::vector<std::pair<unsigned, unsigned>>;

// Paths relative to the output directory: N/, N/index.html, N/N/ and one
// N/N/N(a-b).html per range (`delivered` is the delivered directory's name,
// normally N itself).
inline std::map<std::string, std::string> ExpectedTree(const std::string& delivered,
                                                       const std::string& reportName,
                                                       const std::string& sanitised,
                                                       const ReportPieces& report,
                                                       const RowRanges& ranges) {
    std::map<std::string, std::string> tree;
    const std::string top = delivered + "/";
    tree[top] = "";
    tree[top + "index.html"] = ExpectedIndex(reportName, PageLinks(reportName, sanitised, ranges));
    tree[top + sanitised + "/"] = "";
    for (const auto& [first, last] : ranges) {
        tree[top + sanitised + "/" + PageName(reportName, first, last)] = report.Page(first, last);
    }
    return tree;
}

// The entries an archive of such a tree holds, keyed by their stored names:
// paths relative to the delivered directory, with backslashes; directories
// are not stored.
inline std::map<std::string, std::string> ArchiveEntries(
    const std::map<std::string, std::string>& tree) {
    std::map<std::string, std::string> entries;
    for (const auto& [path, bytes] : tree) {
        if (path.back() == '/') {
            continue;
        }
        std::string name = path.substr(path.find('/') + 1);
        for (char& c : name) {
            c = c == '/' ? '\\' : c;
        }
        entries[name] = bytes;
    }
    return entries;
}

inline RowRanges Singles(unsigned count) {
    RowRanges r;
    for (unsigned g = 1; g <= count; ++g) {
        r.push_back({g, g});
    }
    return r;
}

}  // namespace e2e
