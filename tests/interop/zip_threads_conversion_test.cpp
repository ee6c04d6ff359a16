// A whole conversion to an archive gives the same entries whether its pages
// are compressed by minizip as they are stored or ahead of it on worker
// threads: names, flags, attributes, CRCs, sizes and compressed bytes. (The
// times may differ: the two conversions write their pages at different
// moments.)
#include <minizip/unzip.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interop/conversion_fixture.h"
#include "packaging/vn_zip.h"

namespace tabulon_test {
namespace {

// Reads finished archives back through minizip and compares them entry by entry. RawEntries turns
// an archive into a vector in the order of its directory, keeping the data as stored. The test
// takes a run with zero compression threads as reference and matches later runs to it by index, so
// the order of entries has to agree too. The thread setting outlives a conversion, so it is set
// before each run and put back in TearDown.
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
        // The last argument asks for raw reading: the loop below collects the stored bytes without
        // inflating them, and closing the entry checks no CRC.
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

class ZipThreadsConversion : public ConversionTest {
  protected:
    void TearDown() override {
        // Runs after a failed ASSERT as well, so a thread count set by the test does not reach the
        // next one.
        SetDefaultZipCompressionThreads(-1);
        ConversionTest::TearDown();
    }
};

TEST_F(ZipThreadsConversion, WorkerThreadsStoreTheEntriesMinizipStores) {
    const std::string report = WriteReport(60000);  // about 2.5 MB, some 40 pages
    SetDefaultZipCompressionThreads(0);
    ASSERT_EQ(ConvertTo(report, "Caf\xC3\xA9 #1", Path("one.zip"), true, 65536, 1000), 0);
    const std::vector<RawEntry> reference = RawEntries(Path("one.zip"));
    // Keeps the comparison from passing on an archive with hardly any pages.
    ASSERT_GT(reference.size(), 30u);
    for (int threads : {-1, 4}) {
        SCOPED_TRACE(threads);
        SetDefaultZipCompressionThreads(threads);
        // Adding one keeps a minus sign out of the name: -1 gives t0.zip, 4 gives t5.zip.
        const std::string out = Path("t" + std::to_string(threads + 1) + ".zip");
        ASSERT_EQ(ConvertTo(report, "Caf\xC3\xA9 #1", out, true, 65536, 1000), 0);
        const std::vector<RawEntry> entries = RawEntries(out);
        // Fatal, because the loop indexes both vectors with the same i.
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
            // Only the length is compared; RawEntries does not fetch the extra field's bytes.
            EXPECT_EQ(a.size_file_extra, b.size_file_extra);
            EXPECT_EQ(a.internal_fa, b.internal_fa);
            EXPECT_EQ(a.external_fa, b.external_fa);
            // Comparing inside EXPECT_TRUE keeps binary data out of the failure message.
            EXPECT_TRUE(entries[i].compressed == reference[i].compressed) << entries[i].name;
        }
    }
}

}  // namespace
}  // namespace tabulon_test
