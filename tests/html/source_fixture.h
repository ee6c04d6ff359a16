// A file source over bytes written to a private temporary file, and the slow,
// obviously right line table it must agree with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/zt_file.h"
#include "html/html_source.h"
#include "html/line_table.h"
#include "support/portable.h"
#include "support/temp_dir.h"

namespace tabulon_test {

struct SourceFixture {
    explicit SourceFixture(const std::string& bytes) : path(dir / "report.html") {
        WriteFile(path, bytes);
        source = std::make_unique<CZtFileHtmlSource>(CZtString(path.c_str()));
    }

    TempDir dir;
    std::string path;
    std::unique_ptr<CZtFileHtmlSource> source;
};

inline std::vector<tabulon::html::LineEntry> TableOf(const CZtFileHtmlSource& source) {
    std::vector<tabulon::html::LineEntry> entries;
    const LList& lines = source.GetLineTable();
    for (uint32_t position = 1; position <= lines.m_count; ++position) {
        tabulon::html::LineEntry entry{};
        lines.GetItem(position, &entry);
        entries.push_back(entry);
    }
    return entries;
}

// The table as reading the file line after line with ReadLine and taking
// Tell after each non-empty line gives it.
inline std::vector<tabulon::html::LineEntry> TableByReadLine(const std::string& path) {
    std::vector<tabulon::html::LineEntry> entries;
    CZtFile file{CZtString(path.c_str())};
    if (!file.OpenRead()) {
        return entries;
    }
    CZtString line;
    uint32_t start = 0;
    while (file.ReadLine(line) > 0) {
        const auto end = static_cast<uint32_t>(file.Tell());
        entries.push_back({start, end});
        start = end;
    }
    return entries;
}

}  // namespace tabulon_test
