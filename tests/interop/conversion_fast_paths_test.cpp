// A whole conversion gives the same output on its fast paths as on the plain
// ones: pages whose rows go from file to file in the kernel equal pages whose
// rows passed through a string, with the same progress values; an archive
// whose pages were compressed ahead on worker threads holds the entries
// minizip makes when it compresses them itself (names, flags, attributes,
// CRCs, sizes and compressed bytes; the times may differ, since the two
// conversions write their pages at different moments).
#include <minizip/unzip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interop/conversion_driver.h"
#include "interop/conversion_fixture.h"
#include "interop/page_writer.h"
#include "packaging/vn_zip.h"
#include "packaging/zip_archive.h"

namespace tabulon_test {
namespace {

struct RawEntry {
    std::string name;
    unz_file_info64 info{};
    std::string compressed;
};

std::vector<RawEntry> RawEntries(const std::string& path) {
    std::vector<RawEntry> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return entries;
    }
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        RawEntry entry;
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &entry.info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            ADD_FAILURE() << "entry information unreadable";
            break;
        }
        entry.name.assign(name, entry.info.size_filename);
        int method = 0;
        int level = 0;
        EXPECT_EQ(unzOpenCurrentFile2(zip, &method, &level, 1), UNZ_OK) << entry.name;
        char chunk[65536];
        int got;
        while ((got = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) {
            entry.compressed.append(chunk, static_cast<size_t>(got));
        }
        unzCloseCurrentFile(zip);
        entries.push_back(std::move(entry));
    }
    unzClose(zip);
    return entries;
}

std::vector<float> g_progress;
void Record(float fraction) {
    g_progress.push_back(fraction);
}

// Every file under `dir` by its relative path, with its bytes.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), dir).string()] = ReadFile(entry.path());
        }
    }
    return files;
}

class ConversionFastPaths : public ConversionTest {
  protected:
    void TearDown() override {
        SetDefaultZipCompressionThreads(-1);
        SetPageRowsThroughMemory(false);
        SetReferenceReading(false);
        ConversionTest::TearDown();
    }

    // About 2.5 MB of groups; one cell near the end holds a zero byte, which
    // ends the copy of the rows that hold it, so its page takes the string
    // path.
    std::string WriteMixedReport() {
        std::string text = kReportHead;
        for (int k = 1; k <= 60000; ++k) {
            text += (k == 50000 ? std::string("<tr><td rowspan=\"1\">z</td><td>a\0b</td></tr>", 43)
                                : RowGroup(k)) +
                    "\n";
        }
        WriteFile(Path("mixed.html"), text + kReportTail);
        return Path("mixed.html");
    }
};

// Fast: the report cut by the block scanner, rows copied by the kernel;
// plain: the tag iterator over the line table, rows copied through memory.
TEST_F(ConversionFastPaths, BlockScanAndKernelCopiesMakeThePagesOfTheReference) {
    const std::string report = WriteMixedReport();
    struct Run {
        std::map<std::string, std::string> files;
        std::vector<float> progress;
    };
    auto convert = [&](bool throughMemory, const std::string& out) {
        SetPageRowsThroughMemory(throughMemory);
        SetReferenceReading(throughMemory);
        g_progress.clear();
        std::filesystem::create_directories(out);
        // Pages of about 1.5 MB, copied by the kernel, and the small ones.
        EXPECT_EQ(ConvertTo(report, "R", out, false, 1500000, 100000, Record), 0);
        EXPECT_EQ(ConvertTo(report, "R", out, false, 65536, 1000, Record), 0);
        return Run{FilesUnder(out), g_progress};
    };
    const Run reference = convert(true, Path("memory"));
    const Run fast = convert(false, Path("kernel"));
    ASSERT_GT(reference.files.size(), 40u);
    // The page whose rows hold the zero byte ends its rows there, in both cuts.
    int cut = 0;
    for (const auto& [name, bytes] : reference.files) {
        cut += bytes.find("<td>a</tbody>") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(cut, 2);
    EXPECT_TRUE(fast.files == reference.files);
    EXPECT_EQ(fast.progress, reference.progress);
}

TEST_F(ConversionFastPaths, WorkerThreadsStoreTheEntriesMinizipStores) {
    const std::string report = WriteMixedReport();
    SetDefaultZipCompressionThreads(0);
    SetPageRowsThroughMemory(true);
    SetReferenceReading(true);
    // Pages of about 100 KB: large enough to be handed to the workers.
    ASSERT_EQ(ConvertTo(report, "Caf\xC3\xA9 #1", Path("one.zip"), true, 100000, 1000), 0);
    SetPageRowsThroughMemory(false);
    SetReferenceReading(false);
    const std::vector<RawEntry> reference = RawEntries(Path("one.zip"));
    ASSERT_GT(reference.size(), 20u);
    for (int threads : {-1, 4}) {
        SCOPED_TRACE(threads);
        SetDefaultZipCompressionThreads(threads);
        const std::string out = Path("t" + std::to_string(threads + 1) + ".zip");
        ASSERT_EQ(ConvertTo(report, "Caf\xC3\xA9 #1", out, true, 100000, 1000), 0);
        const std::vector<RawEntry> entries = RawEntries(out);
        ASSERT_EQ(entries.size(), reference.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const unz_file_info64& a = entries[i].info;
            const unz_file_info64& b = reference[i].info;
            EXPECT_EQ(entries[i].name, reference[i].name);
            EXPECT_EQ(a.version, b.version);
            EXPECT_EQ(a.version_needed, b.version_needed);
            EXPECT_EQ(a.flag, b.flag);
            EXPECT_EQ(a.compression_method, b.compression_method);
            EXPECT_EQ(a.crc, b.crc);
            EXPECT_EQ(a.compressed_size, b.compressed_size);
            EXPECT_EQ(a.uncompressed_size, b.uncompressed_size);
            EXPECT_EQ(a.size_file_extra, b.size_file_extra);
            EXPECT_EQ(a.internal_fa, b.internal_fa);
            EXPECT_EQ(a.external_fa, b.external_fa);
            EXPECT_TRUE(entries[i].compressed == reference[i].compressed) << entries[i].name;
        }
    }
}

}  // namespace
}  // namespace tabulon_test
