// Zip mode writes its pages straight into the archive; the staged pages
// packed by ZipDirectory are the reference. Every entry must be the same in
// both, whatever way it went (batched small pages, pages compressed on the
// workers, a page too large to hold, an index, extra files that replace a
// page or each other, a linked one, a poorly compressible one) and however
// many threads compress: name, flags, versions, method, CRC, sizes,
// attributes, extra fields and compressed bytes. Only times and the order of
// entries may differ.
#include <minizip/unzip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "interop/conversion_fixture.h"
#include "packaging/zip_archive.h"
#include "platform/fault_injection.h"

namespace tabulon_test {
namespace {

namespace fs = std::filesystem;

// Everything of each entry but its time, sorted by name.
std::vector<std::string> EntriesOf(const std::string& path) {
    std::vector<std::string> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return entries;
    }
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024];
        std::string extra(0x10000, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, extra.data(), extra.size(),
                                    nullptr, 0) != UNZ_OK) {
            ADD_FAILURE() << "unreadable entry in " << path;
            break;
        }
        extra.resize(info.size_file_extra);
        std::string entry = std::string(name, info.size_filename);
        for (const unsigned long value :
             {info.version, info.version_needed, info.flag, info.compression_method, info.crc,
              info.internal_fa, info.external_fa}) {
            entry += "|" + std::to_string(value);
        }
        entry += "|" + std::to_string(info.compressed_size) + "|" +
                 std::to_string(info.uncompressed_size) + "|" + extra + "|";
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(zip, &method, &level, 1) == UNZ_OK) {
            std::string chunk(65536, '\0');
            int got;
            while ((got = unzReadCurrentFile(zip, chunk.data(),
                                             static_cast<unsigned>(chunk.size()))) > 0) {
                entry.append(chunk.data(), static_cast<size_t>(got));
            }
            unzCloseCurrentFile(zip);
        }
        entries.push_back(std::move(entry));
    }
    unzClose(zip);
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<float> g_progress;
void Record(float fraction) {
    g_progress.push_back(fraction);
}

class ZipStreaming : public ConversionTest {
  protected:
    void TearDown() override {
        SetZipThroughStaging(false);
        SetDefaultZipCompressionThreads(-1);
        ConversionTest::TearDown();
    }

    // Row groups of every size: most small, one past what is held in memory
    // (it is fed piece by piece), a few that fill the workers' batches.
    std::string WriteMixedReport() {
        std::mt19937 rng(7);
        std::string text = kReportHead;
        for (int k = 1; k <= 60; ++k) {
            std::string cell;
            const size_t size = k == 20 ? 2'600'000 : k % 9 == 0 ? 90'000 : 40 + rng() % 400;
            while (cell.size() < size) {
                cell += "Branch " + std::to_string(rng() % 100000) + " Caf\xC3\xA9; ";
            }
            text += "<tr><td rowspan=\"1\">" + cell + "</td><td>v</td></tr>\n";
        }
        text += kReportTail;
        WriteFile(Path("mixed.html"), text);
        return Path("mixed.html");
    }

    // The extra files, made afresh for each conversion (it takes them).
    std::vector<std::string> MakeExtras(const std::string& name) {
        fs::create_directories(Path("a"));
        fs::create_directories(Path("b"));
        std::mt19937 rng(9);
        std::string noise(100'000, '\0');
        for (char& c : noise) {
            c = static_cast<char>(rng());
        }
        WriteFile(Path("a/noise.bin"), noise);  // compresses poorly
        WriteFile(Path("a/x.css"), "first");    // replaced by the second x.css
        WriteFile(Path("b/x.css"), "second");
        WriteFile(Path("a/" + name + "(3-3).html"), "replaces a page");
        std::vector<std::string> extras = {Path("a/noise.bin"), Path("a/x.css"), Path("b/x.css"),
                                           Path("a/" + name + "(3-3).html")};
#if !defined(_WIN32)
        WriteFile(Path("b/target.txt"), "what the link points at");
        fs::remove(Path("a/link.txt"));
        fs::create_symlink("../b/target.txt", Path("a/link.txt"));
        extras.push_back(Path("a/link.txt"));
#endif
        return extras;
    }

    int Convert(const std::string& report, const std::string& name, const std::string& zip,
                int32_t maxRows) {
        g_progress.clear();
        return ConvertTo(report, name, zip, true, 1 << 20, maxRows, Record, MakeExtras(name));
    }
};

TEST_F(ZipStreaming, EveryEntryIsTheOneTheStagedPagesGive) {
    const std::string report = WriteMixedReport();
    const std::string name = "Ums\xC3\xA4tze";
    for (const int32_t maxRows : {1, 7}) {
        SCOPED_TRACE(maxRows);
        SetZipThroughStaging(true);
        SetDefaultZipCompressionThreads(0);
        const std::string reference = OutputDir() + "/reference.zip";
        ASSERT_EQ(Convert(report, name, reference, maxRows), ConvertSuccess);
        const std::vector<float> referenceProgress = g_progress;
        const std::vector<std::string> expected = EntriesOf(reference);
        ASSERT_GT(expected.size(), 60u / static_cast<size_t>(maxRows));

        SetZipThroughStaging(false);
        for (const int threads : {0, 1, 3, -1}) {
            SCOPED_TRACE(threads);
            SetDefaultZipCompressionThreads(threads);
            const std::string streamed = OutputDir() + "/streamed.zip";
            ASSERT_EQ(Convert(report, name, streamed, maxRows), ConvertSuccess);
            EXPECT_TRUE(Entries(StagingArea()).empty()) << "nothing is staged";
            EXPECT_EQ(g_progress, referenceProgress);
            const std::vector<std::string> got = EntriesOf(streamed);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_TRUE(got[i] == expected[i])
                    << "entry " << got[i].substr(0, got[i].find('|')) << " differs from "
                    << expected[i].substr(0, expected[i].find('|'));
            }
            fs::remove(streamed);
        }
        // No worker can be started, or only two: the work goes on without them.
        SetDefaultZipCompressionThreads(8);
        for (const int failingStart : {1, 3}) {
            SCOPED_TRACE(failingStart);
            const std::string streamed = OutputDir() + "/streamed.zip";
            {
                platform::ScopedFault noThread(platform::FaultOperation::kStartThread, failingStart,
                                               EAGAIN);
                ASSERT_EQ(Convert(report, name, streamed, maxRows), ConvertSuccess);
            }
            EXPECT_TRUE(EntriesOf(streamed) == expected);
            fs::remove(streamed);
        }
        SetDefaultZipCompressionThreads(-1);
        fs::remove(reference);
    }
}

}  // namespace
}  // namespace tabulon_test
