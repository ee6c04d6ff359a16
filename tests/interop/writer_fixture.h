// A converter for calling the writers and the staging operations directly,
// over a private directory that also serves as TMPDIR (so the staging
// directory lands where the test can see it).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interop/archive_output.h"
#include "interop/report_converter.h"
#include "support/portable.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "text/zt_string_list.h"

namespace tabulon_test {

namespace fs = std::filesystem;

inline unsigned ModeOf(const fs::path& path) {
    return ModeBits(path, 0xFFFF);
}

// A path of the system's Windows form as the file system sees it.
inline fs::path PosixPath(const CZtString& path) {
    std::string text = path.GetText();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Every entry directly inside `dir`, by name, sorted.
inline std::vector<std::string> NamesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Zip mode stages its pages, as it did before they went straight into the
// archive, for the length of a scope.
class ZipThroughStaging {
  public:
    explicit ZipThroughStaging(bool on = true) { SetZipThroughStaging(on); }
    ~ZipThroughStaging() { SetZipThroughStaging(false); }
    ZipThroughStaging(const ZipThroughStaging&) = delete;
    ZipThroughStaging& operator=(const ZipThroughStaging&) = delete;
};

class WriterTest : public ::testing::Test {
  protected:
    WriterTest()
        : m_staging(Made(m_dir.Path() / "tmp")),
          m_out(Made(m_dir.Path() / "out")),
          m_tmpdir("TMPDIR", m_staging) {}

    static std::string Made(const fs::path& path) {
        fs::create_directories(path);
        return path.string();
    }

    // A converter over the given name and output path; extra files as added
    // with AddExtra before the call.
    CZtMatrixReportConverter& Converter(const std::string& reportName, bool zip = false,
                                        const std::string& outputPath = "") {
        m_reportName = reportName.c_str();
        m_outputPath = (outputPath.empty() ? m_out : outputPath).c_str();
        m_converter = std::make_unique<CZtMatrixReportConverter>(
            &m_inputPath, &m_reportName, &m_outputPath, 0, 0, zip, m_extraFiles.get());
        return *m_converter;
    }

    // A file outside the staging area, handed over as an extra file.
    std::string AddExtra(const std::string& relative, const std::string& content) {
        const fs::path path = m_dir.Path() / "extra" / relative;
        fs::create_directories(path.parent_path());
        WriteFile(path, content);
        m_extraFiles->Add(CZtString(path.string().c_str()));
        return path.string();
    }
    void AddExtraPath(const std::string& path) { m_extraFiles->Add(CZtString(path.c_str())); }
    // A new, empty extra-file list for the next converter.
    void ClearExtras() { m_extraFiles = std::make_unique<CZtStringList>(); }

    // The staging directory as a POSIX path (without the final backslash).
    fs::path StagingPath() const {
        std::string text = m_converter->m_stagingDir.GetText();
        if (!text.empty() && text.back() == '\\') {
            text.pop_back();
        }
        return text;
    }

    TempDir m_dir;
    std::string m_staging;  // TMPDIR
    std::string m_out;      // the default output directory
    ScopedEnv m_tmpdir;
    CZtString m_inputPath;
    CZtString m_reportName;
    CZtString m_outputPath;
    std::unique_ptr<CZtStringList> m_extraFiles = std::make_unique<CZtStringList>();
    std::unique_ptr<CZtMatrixReportConverter> m_converter;
};

}  // namespace tabulon_test
