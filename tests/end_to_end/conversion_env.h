// What every end-to-end test needs: a private directory with in/, out/ and
// tmp/ (TMPDIR points at tmp/ for the length of the test, so the staging
// directory of a conversion is visible and must be gone afterwards), a call
// of ConvertReport with UTF-8 arguments, and the expected index.html.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TabulonInterop.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace e2e {

namespace fs = std::filesystem;

struct ConvertArgs {
    ConvertArgs() = default;
    ConvertArgs(std::optional<std::string> in, std::optional<std::string> reportName,
                std::optional<std::string> out)
        : input(std::move(in)), name(std::move(reportName)), output(std::move(out)) {}

    std::optional<std::string> input;  // nullopt: a null pointer
    std::optional<std::string> name;
    std::optional<std::string> output;
    int32_t maxPageBytes = INT32_MAX;
    int32_t maxRowsPerPage = INT32_MAX;
    bool zip = false;
    std::vector<std::optional<std::string>> extras;
    ConversionProgressCallback progress = nullptr;
};

// Calls ConvertReport, turning each string into UTF-16.
int Convert(const ConvertArgs& args);

// ConvertReport with UTF-16 strings as char16_t (TBNI_CHAR is wchar_t on
// Windows: the same 16-bit units).
inline int ConvertU16(const char16_t* input, const char16_t* name, const char16_t* output,
                      int32_t maxPageBytes, int32_t maxRows, bool zip,
                      const char16_t* const* extras, uint32_t extraCount,
                      ConversionProgressCallback progress) {
    const auto text = [](const char16_t* s) { return reinterpret_cast<const TBNI_CHAR*>(s); };
    return ConvertReport(text(input), text(name), text(output), maxPageBytes, maxRows, zip,
                         reinterpret_cast<const TBNI_CHAR* const*>(extras), extraCount, progress);
}

// Every file and directory below `root`, by path relative to it (directories
// end in '/'), mapped to the file's bytes (empty for directories).
std::map<std::string, std::string> ReadTree(const fs::path& root);

// Names of the entries directly inside `dir`.
std::vector<std::string> EntryNames(const fs::path& dir);

// EntryNames without the lock marks ("....TMP.lock") that stand beside
// staging directories while a conversion runs.
std::vector<std::string> StagingNames(const fs::path& dir);

// One link line of index.html.
struct IndexLink {
    std::string target;
    unsigned firstRow;
    unsigned lastRow;
};

// index.html for the report name and links, line by line as the index layout
// has it.
std::string ExpectedIndex(const std::string& reportName, const std::vector<IndexLink>& links);

// Links of index.html, one per row range: the page directory N (the
// sanitised report name), a backslash and the page's file name.
std::vector<IndexLink> PageLinks(const std::string& reportName, const std::string& sanitisedName,
                                 const std::vector<std::pair<unsigned, unsigned>>& ranges);

// The page file name for rows a-b: the report name with "(a-b).html" appended,
// then sanitised as a whole, so white space that ended the report name stays
// in front of the bracket.
std::string PageName(const std::string& reportName, unsigned first, unsigned last);

// File mode bits (permissions only) of a path.
unsigned ModeOf(const fs::path& path);

class ConversionTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const fs::path& Root() const { return m_root.Path(); }
    fs::path In() const { return Root() / "in"; }
    fs::path Out() const { return Root() / "out"; }
    fs::path Tmp() const { return Root() / "tmp"; }

    // Writes a report file into in/ and returns its path.
    std::string WriteReport(const std::string& fileName, const std::string& bytes) const;

    // Nothing of a conversion may stay in the temporary directory.
    void ExpectNoStaging() const;

  private:
    tabulon_test::TempDir m_root;
    std::optional<tabulon_test::ScopedEnv> m_tmpdir;
    std::optional<tabulon_test::ScopedUmask> m_umask;
};

}  // namespace e2e
