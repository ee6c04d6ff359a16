// Zip mode, read back by readers that share nothing with the writer: minizip's
// unzip side always, Python's zipfile and `unzip -t` when installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "conversion_env.h"
#include "support/portable.h"
#include "delivered_tree.h"
#include "report_fixture.h"
#include "zip_reader.h"

namespace e2e {
namespace {

constexpr uint32_t kUtf8NameFlag = 1u << 11;

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> RunShell(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

bool Have(const char* tool) {
    return RunShell(std::string("command -v ") + tool + " >/dev/null 2>&1").has_value();
}

uint32_t DosNow(std::time_t when) {
    std::tm local{};
    tabulon_test::LocalTime(when, &local);
    return DosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
}

// Local time of the DOS stamps: five and a half hours east of UTC, so that a
// stamp in UTC cannot pass for local time.
class ZipOutput : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        if (const char* tz = std::getenv("TZ")) {
            m_savedTz = tz;
        }
#if defined(_WIN32)
        // Windows: the DLL's local time is the system's time zone
        // (FileTimeToLocalFileTime), which TZ does not change; the runtime's
        // localtime of the test then follows that zone too (TZ unset).
        tabulon_test::SetEnv("TZ", nullptr);
#else
        tabulon_test::SetEnv("TZ", "TBN-5:30");
#endif
        tzset();
    }
    void TearDown() override {
        if (m_savedTz) {
            tabulon_test::SetEnv("TZ", m_savedTz->c_str());
        } else {
            tabulon_test::SetEnv("TZ", nullptr);
        }
        tzset();
        ConversionTest::TearDown();
    }

    void ExpectReadableByOtherTools(const fs::path& zip, const std::set<std::string>& names) {
        if (Have("python3")) {
            const auto listed = RunShell(
                "python3 -c 'import sys, zipfile\n"
                "z = zipfile.ZipFile(sys.argv[1])\n"
                "assert z.testzip() is None\n"
                "sys.stdout.buffer.write(\"\\n\".join(i.filename for i in "
                "z.infolist()).encode())' '" +
                zip.string() + "'");
            ASSERT_TRUE(listed.has_value()) << "Python's zipfile rejects " << zip;
            std::set<std::string> got;
            size_t start = 0;
            for (size_t end; (end = listed->find('\n', start)) != std::string::npos;
                 start = end + 1) {
                got.insert(listed->substr(start, end - start));
            }
            got.insert(listed->substr(start));
            EXPECT_EQ(got, names) << "names as Python's zipfile decodes them";
        }
        if (Have("unzip")) {
            // unzip warns about the backslashes and, for names from a DOS host,
            // about their code page (status 1); what counts is that it tested
            // every entry's data and found it sound.
            const auto verdict = RunShell("unzip -t '" + zip.string() + "' 2>&1; true");
            ASSERT_TRUE(verdict.has_value());
            size_t sound = 0;
            std::istringstream lines(*verdict);
            for (std::string line; std::getline(lines, line);) {
                if (line.find("testing: ") != std::string::npos && line.size() >= 2 &&
                    line.compare(line.size() - 2, 2, "OK") == 0) {
                    ++sound;
                }
            }
            EXPECT_EQ(sound, names.size()) << *verdict;
        }
    }

  private:
    std::optional<std::string> m_savedTz;
};

TEST_F(ZipOutput, HoldsIndexPagesAndExtrasUnderTheirStagingNames) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const fs::path extra = In() / "assets" / "logo.png";
    fs::create_directories(extra.parent_path());
    const std::string logo("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    tabulon_test::WriteFile(extra, logo);
    const fs::path zip = Out() / "q1.zip";
    tabulon_test::WriteFile(zip, "an older file that must be replaced, not appended to");

    ConvertArgs args(input, "Q1 Results", zip.string());
    args.maxRowsPerPage = 2;
    args.zip = true;
    args.extras = {extra.string()};
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(Convert(args), ConvertSuccess);
    const std::time_t after = std::time(nullptr);

    std::vector<ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadZip(zip.string(), &entries, &error)) << error;
    auto expected = ArchiveEntries(
        ExpectedTree("Q1 Results", "Q1 Results", "Q1 Results", report, {{1, 2}, {3, 4}, {5, 5}}));
    expected["Q1 Results\\logo.png"] = logo;
    std::map<std::string, std::string> got;
    for (const ZipEntry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(got.emplace(e.name, e.data).second) << "stored twice";
        EXPECT_EQ(e.method, 8u) << "deflate";
        EXPECT_EQ(e.flag & kUtf8NameFlag, 0u) << "an ASCII name carries no UTF-8 flag";
        EXPECT_EQ(e.externalAttributes, 0u);
        // The file system's clock may trail time() by a tick.
        EXPECT_GE(e.dosDateTime, DosNow(before - 2));
        EXPECT_LE(e.dosDateTime, DosNow(after + 2));
    }
    EXPECT_EQ(got, expected);
    std::set<std::string> names;
    for (const auto& [name, bytes] : expected) {
        names.insert(name);
    }
    ExpectReadableByOtherTools(zip, names);
    // The extra file lives on only in the archive.
    EXPECT_FALSE(fs::exists(extra));
    EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{"q1.zip"});
    ExpectNoStaging();
}

TEST_F(ZipOutput, NonAsciiNamesCarryTheUtf8Flag) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    const std::string name = "Ums\xC3\xA4tze \xE2\x82\xAC";
    const fs::path zip = Out() / "u.zip";
    ConvertArgs args(input, name, zip.string());
    args.maxRowsPerPage = 2;
    args.zip = true;
    ASSERT_EQ(Convert(args), ConvertSuccess);

    std::vector<ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadZip(zip.string(), &entries, &error)) << error;
    const auto expected = ArchiveEntries(ExpectedTree(name, name, name, report, {{1, 2}, {3, 4}, {5, 5}}));
    std::map<std::string, std::string> got;
    for (const ZipEntry& e : entries) {
        SCOPED_TRACE(e.name);
        got[e.name] = e.data;
        const bool ascii = e.name == "index.html";
        EXPECT_EQ(e.flag & kUtf8NameFlag, ascii ? 0u : kUtf8NameFlag);
    }
    EXPECT_EQ(got, expected);
    std::set<std::string> names;
    for (const auto& [n, bytes] : expected) {
        names.insert(n);
    }
    ExpectReadableByOtherTools(zip, names);
    ExpectNoStaging();

    // Info-ZIP's unzip takes the names from their Unicode Path fields: the
    // page directory gets its real name and holds every page.
    if (Have("unzip")) {
        const fs::path into = Root() / "extracted";
        ASSERT_TRUE(RunShell("unzip -q -d '" + into.string() + "' '" + zip.string() +
                             "' >/dev/null 2>&1; test $? -le 1"));
        std::map<std::string, std::string> extracted;
        for (const auto& [path, bytes] : ReadTree(into)) {
            if (path.back() != '/') {
                std::string entry = path;
                std::replace(entry.begin(), entry.end(), '/', '\\');
                extracted[entry] = bytes;
            }
        }
        EXPECT_EQ(extracted, expected);
        EXPECT_EQ(EntryNames(into), (std::vector<std::string>{name, "index.html"}));
    }
}

}  // namespace
}  // namespace e2e
