// A private disk area for conversions run through the library side of the
// exported functions: a report written from row groups, a staging area set
// as TMPDIR (so that leftovers are visible), and an output directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "interop/report_converter.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tabulon_test {

inline const std::string kReportHead =
    "<html><head><title>R</title></head><body>\n<table id=\"maintable\"><tbody>\n"
    "<tr><td class=\"columnHeading\">Name</td><td class=\"columnHeading\">Value</td></tr>\n";
inline const std::string kReportTail = "</tbody></table>\n</body></html>\n";

// Row group k (from 1): one row whose first cell has rowspan 1.
inline std::string RowGroup(int k) {
    return "<tr><td rowspan=\"1\">g" + std::to_string(k) + "</td><td>v</td></tr>";
}

// The rows of groups first..last as a page holds them: from the first `<` to
// the last `>`, with the line ends between them.
inline std::string RowsOf(int first, int last) {
    std::string rows;
    for (int k = first; k <= last; ++k) {
        rows += RowGroup(k);
        if (k < last) {
            rows += "\n";
        }
    }
    return rows;
}

// Header (through the heading row's `</tr>`) and footer (from `</tbody>`) as
// the scanner captures them from a report made by MakeReport.
inline std::string HeaderOf() {
    return kReportHead.substr(0, kReportHead.size() - 1);
}
inline std::string FooterOf() {
    return kReportTail;
}

inline std::string MakeReport(int groups) {
    std::string text = kReportHead;
    for (int k = 1; k <= groups; ++k) {
        text += RowGroup(k) + "\n";
    }
    return text + kReportTail;
}

class ConversionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        std::filesystem::create_directory(StagingArea());
        std::filesystem::create_directory(OutputDir());
        m_tmpdir.emplace("TMPDIR", StagingArea());
    }
    void TearDown() override { m_tmpdir.reset(); }

    std::string StagingArea() const { return m_dir / "staging"; }
    std::string OutputDir() const { return m_dir / "out"; }
    std::string Path(const std::string& name) const { return m_dir / name; }

    std::string WriteReport(int groups, const std::string& name = "report.html") {
        WriteFile(Path(name), MakeReport(groups));
        return Path(name);
    }

    // Directory mode into OutputDir(), page limits as given.
    int Convert(const std::string& input, const std::string& name, int32_t maxPageBytes,
                int32_t maxRows, ConversionProgressCallback progress = nullptr,
                const std::vector<std::string>& extraFiles = {}) {
        return ConvertTo(input, name, OutputDir(), false, maxPageBytes, maxRows, progress,
                         extraFiles);
    }

    // Either mode, to any output path.
    int ConvertTo(const std::string& input, const std::string& name, const std::string& output,
                  bool zip, int32_t maxPageBytes, int32_t maxRows,
                  ConversionProgressCallback progress = nullptr,
                  const std::vector<std::string>& extraFiles = {}) {
        std::u16string in = ToU16(input), nm = ToU16(name), out = ToU16(output);
        std::vector<std::u16string> extras;
        for (const auto& e : extraFiles) {
            extras.push_back(ToU16(e));
        }
        std::vector<const char16_t*> pointers;
        for (const auto& e : extras) {
            pointers.push_back(e.c_str());
        }
        return tabulon::interop::ConvertReport(in.c_str(), nm.c_str(), out.c_str(), maxPageBytes,
                                               maxRows, zip,
                                               pointers.empty() ? nullptr : pointers.data(),
                                               static_cast<uint32_t>(pointers.size()), progress);
    }

    // Names of the entries of a directory (empty when it does not exist).
    static std::set<std::string> Entries(const std::string& dir) {
        std::set<std::string> names;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(dir, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            names.insert(it->path().filename().string());
        }
        return names;
    }

    // The page files delivered for report `name` (directory mode, first name).
    std::set<std::string> DeliveredPages(const std::string& name) const {
        return Entries(OutputDir() + "/" + name + "/" + name);
    }

    TempDir m_dir;
    std::optional<ScopedEnv> m_tmpdir;
};

}  // namespace tabulon_test
