// The records readers compare: local headers against the central directory,
// the Zip64 end records of archives with many entries, and the Unicode Path
// field of non-ASCII names. Checked with the tests' own header walk and with
// every outside reader that is installed (Info-ZIP's unzip, 7-Zip, Python).
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "archive_check.h"
#include "packaging/vn_zip.h"
#include "support/temp_dir.h"
#include "support/zip_headers.h"

namespace {

namespace fs = std::filesystem;
using tabulon_test::TempDir;
using tabulon_test::WalkZip;
using tabulon_test::WriteFile;
using tabulon_test::ZipLe;
using zip_test::HaveCommand;
using zip_test::ReadArchive;
using zip_test::RunCommand;
using zip_test::WinPath;

// Header IDs of two extra fields, used as keys into the extras map of each walked header.
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kUnicodePathExtra = 0x7075;

// The members initialise in declaration order, so dir must stay first: root and zip are built from
// dir.Path(). Neither of them exists on disk yet; each test creates the stage directory itself,
// and packing creates the archive.
struct Packed {
    TempDir dir;
    fs::path root = dir.Path() / "stage";
    fs::path zip = dir.Path() / "out.zip";
};

// With the default threshold the writer behaves as it does out of the box; passing 0 makes even an
// empty file count as large. A failure is recorded here with the writer's own message, and the
// result is returned as well so that the caller can stop before it reads an archive that is not
// there.
bool Pack(const Packed& p, uint64_t zip64Threshold = kZip64EntryThreshold) {
    CVnZip zip;
    zip.SetZip64Threshold(zip64Threshold);
    // The trailing backslash belongs to the root that is cut off each name. Without it the entries
    // would start with a separator, and the name comparisons below would fail.
    const bool ok = zip.ZipDirectory(CZtString((WinPath(p.root) + "\\").c_str()),
                                     CZtString(WinPath(p.zip).c_str()));
    EXPECT_TRUE(ok) << zip.GetLastError().GetText();
    return ok;
}

// 7-Zip's test of the archive: its listing, and that it saw no warning or
// error (it compares each local header with the central one).
void Expect7ZipSilent(const fs::path& zip, size_t files) {
    // The name 7zz is tried before 7z. With neither installed the check passes without a word, so
    // the header walk has to stand on its own.
    const char* tool = HaveCommand("7zz") ? "7zz" : HaveCommand("7z") ? "7z" : nullptr;
    if (tool == nullptr) {
        return;
    }
    int status = 0;
    const std::string out =
        RunCommand(std::string(tool) + " t '" + zip.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    // The newline ends the number: without it an expected 3 would also match "Files: 30".
    EXPECT_NE(out.find("Files: " + std::to_string(files) + "\n"), std::string::npos) << out;
}

// Info-ZIP's unzip: every entry tested sound, none missing.
void ExpectUnzipSound(const fs::path& zip, size_t files) {
    if (!HaveCommand("unzip")) {
        return;
    }
    int status = 0;
    // The exit code of the test run has to be printed by echo, because the status of the whole
    // line is that of the last pipeline, the name count. The output is then "rc=0", a newline and
    // the count; -Z1 prints one name per line for wc to count.
    const std::string out = RunCommand("unzip -tqq '" + zip.string() + "' 2>&1; echo rc=$?; " +
                                           "unzip -Z1 '" + zip.string() + "' | wc -l",
                                       &status);
    // 1 is "warnings only": the backslashes in the names.
    EXPECT_TRUE(out.find("rc=0\n") != std::string::npos || out.find("rc=1\n") != std::string::npos)
        << out;
    EXPECT_EQ(out.find("bad CRC"), std::string::npos) << out;
    // The newlines on both sides make the count match a whole line; the one in front is the end of
    // the rc line.
    EXPECT_NE(out.find("\n" + std::to_string(files) + "\n"), std::string::npos) << out;
}

void ExpectPythonCount(const fs::path& zip, size_t files) {
    if (!HaveCommand("python3")) {
        return;
    }
    int status = 0;
    // testzip reads every entry and returns None when no CRC is wrong. Otherwise the assert ends
    // Python with a nonzero status, and its traceback arrives in the output through 2>&1.
    const std::string out = RunCommand(
        "python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "print(len(z.infolist()))' '" +
            zip.string() + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    // An exact comparison, so a warning printed beside the count fails it too.
    EXPECT_EQ(out, std::to_string(files) + "\n");
}

TEST(ZipRecords, SeventyThousandEntriesGetTheZip64EndRecords) {
    Packed p;
    // The classic end record counts entries in 16 bits, at most 65,535, so 70,000 cannot fit. They
    // are spread over 70 directories of 1,000 files, d0 to d69, each holding 0.html to 999.html.
    constexpr size_t kFiles = 70'000;
    for (size_t d = 0; d < 70; ++d) {
        const fs::path sub = p.root / ("d" + std::to_string(d));
        fs::create_directories(sub);
        for (size_t f = 0; f < kFiles / 70; ++f) {
            std::ofstream(sub / (std::to_string(f) + ".html")) << f;
        }
    }
    ASSERT_TRUE(Pack(p));

    const auto records = WalkZip(tabulon_test::ReadFile(p.zip));
    ASSERT_TRUE(records.has_value());
    EXPECT_TRUE(records->hasZip64End);
    EXPECT_EQ(records->zip64Entries, kFiles);
    EXPECT_EQ(records->endEntries, 0xFFFF) << "the classic count points to the Zip64 record";
    // Only the count overflows. The archive is small enough for the central directory's offset to
    // fit the classic 32-bit field, so both records must give the same value.
    EXPECT_EQ(records->zip64CentralOffset, records->endCentralOffset);
    ASSERT_EQ(records->entries.size(), kFiles);
    // A set drops duplicates, so its size equals the file count only when all the names differ.
    std::set<std::string> names;
    for (const tabulon_test::ZipCentralEntry& e : records->entries) {
        names.insert(e.central.name);
    }
    EXPECT_EQ(names.size(), kFiles);
    EXPECT_EQ(names.count("d69\\999.html"), 1u);

    EXPECT_EQ(ReadArchive(p.zip.string()).size(), kFiles);
    ExpectUnzipSound(p.zip, kFiles);
    Expect7ZipSilent(p.zip, kFiles);
    ExpectPythonCount(p.zip, kFiles);
}

TEST(ZipRecords, FewerEntriesKeepTheClassicEndRecordAlone) {
    Packed p;
    fs::create_directories(p.root);
    for (int f = 0; f < 3; ++f) {
        // The sizes are 0, 100 and 200 bytes, so an empty file is among them.
        WriteFile(p.root / (std::to_string(f) + ".html"), std::string(100 * f, 'x'));
    }
    ASSERT_TRUE(Pack(p));
    const auto records = WalkZip(tabulon_test::ReadFile(p.zip));
    ASSERT_TRUE(records.has_value());
    EXPECT_FALSE(records->hasZip64End);
    EXPECT_EQ(records->endEntries, 3);
}

// Entries below the threshold carry no Zip64 field at all, in either header;
// entries at or above it carry the true sizes in the local one, with the
// 32-bit fields saying so. Either way every outside reader is silent.
TEST(ZipRecords, LocalHeadersAgreeWithTheCentralDirectory) {
    // The first pass keeps all three files below the threshold; with 0 each of them reaches it,
    // the empty one included. The braces give both values the same type, which the list needs.
    for (const uint64_t threshold : {kZip64EntryThreshold, uint64_t{0}}) {
        SCOPED_TRACE(threshold);
        Packed p;
        fs::create_directories(p.root / "pages");
        WriteFile(p.root / "index.html", "<html>index</html>\n");
        WriteFile(p.root / "pages" / "empty.html", "");
        std::string big;
        // The product modulo 10007 gives varied but repeatable rows: 1 gives 7919, and 2 gives
        // 15838 - 10007 = 5831. The largest product, about 158 million, still fits an int.
        for (int i = 0; i < 20000; ++i) {
            big += "<tr><td>" + std::to_string(i * 7919 % 10007) + "</td></tr>\n";
        }
        WriteFile(p.root / "pages" / "big.html", big);
        ASSERT_TRUE(Pack(p, threshold));

        const auto records = WalkZip(tabulon_test::ReadFile(p.zip));
        ASSERT_TRUE(records.has_value());
        ASSERT_EQ(records->entries.size(), 3u);
        for (const tabulon_test::ZipCentralEntry& e : records->entries) {
            SCOPED_TRACE(e.central.name);
            EXPECT_EQ(e.local.name, e.central.name);
            EXPECT_EQ(e.local.crc, e.central.crc);
            EXPECT_EQ(e.local.flag, e.central.flag);
            EXPECT_EQ(e.central.extras.count(kZip64Extra), 0u) << "small entries near the start";
            const auto field = e.local.extras.find(kZip64Extra);
            // Below the threshold the two headers must match field by field. At 0 the local sizes
            // and the version needed may differ from the central ones, so those comparisons are
            // made in this branch alone.
            if (threshold > 0) {
                EXPECT_EQ(field, e.local.extras.end());
                EXPECT_EQ(e.local.versionNeeded, e.central.versionNeeded);
                EXPECT_EQ(e.local.compressed32, e.central.compressed32);
                EXPECT_EQ(e.local.uncompressed32, e.central.uncompressed32);
                continue;
            }
            ASSERT_NE(field, e.local.extras.end());
            // Two 8-byte little-endian values, the uncompressed size first and the compressed size
            // after it. The central header has no such field, so its 32-bit sizes are the true
            // ones to compare with.
            ASSERT_EQ(field->second.size(), 16u);
            EXPECT_EQ(ZipLe(field->second, 0, 8), e.central.uncompressed32);
            EXPECT_EQ(ZipLe(field->second, 8, 8), e.central.compressed32);
            EXPECT_EQ(e.local.compressed32, 0xFFFFFFFFu);
            EXPECT_EQ(e.local.uncompressed32, 0xFFFFFFFFu);
        }
        EXPECT_EQ(ReadArchive(p.zip.string()).size(), 3u);
        ExpectUnzipSound(p.zip, 3);
        Expect7ZipSilent(p.zip, 3);
        ExpectPythonCount(p.zip, 3);
    }
}

// Info-ZIP's readers decode a name from a DOS host in the DOS code page
// unless the Unicode Path field gives it: the field must name the stored
// bytes by their CRC and repeat them. Extraction then makes the real names.
TEST(ZipRecords, NonAsciiNamesCarryTheUnicodePathField) {
    Packed p;
    // Two- and three-byte UTF-8 sequences and a space, 12 bytes in all.
    const std::string dirName = "M\xC3\xA4rz \xE6\x97\xA5\xE6\x9C\xAC";
    fs::create_directories(p.root / dirName);
    WriteFile(p.root / "index.html", "index");
    WriteFile(p.root / dirName / (dirName + "(1-2).html"), "page one");
    WriteFile(p.root / dirName / "caf\xC3\xA9.png", "image");
    ASSERT_TRUE(Pack(p));

    const auto records = WalkZip(tabulon_test::ReadFile(p.zip));
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->entries.size(), 3u);
    for (const tabulon_test::ZipCentralEntry& e : records->entries) {
        SCOPED_TRACE(e.central.name);
        const bool ascii = e.central.name == "index.html";
        // Both copies of the header are checked, since a reader may take the name from either.
        for (const tabulon_test::ZipHeader* h : {&e.central, &e.local}) {
            const auto field = h->extras.find(kUnicodePathExtra);
            if (ascii) {
                EXPECT_EQ(field, h->extras.end());
                EXPECT_TRUE(h->extras.empty());
                continue;
            }
            ASSERT_NE(field, h->extras.end());
            const std::string& v = field->second;
            // One version byte and a 4-byte CRC come before the name. For the image the name is 12
            // + 1 + 9 = 22 bytes with its backslash, so the field holds 27.
            ASSERT_EQ(v.size(), 5 + h->name.size());
            EXPECT_EQ(v[0], 1) << "version";
            // The CRC covers the name bytes exactly as stored, backslashes included, and not the
            // file's data.
            const auto crc = crc32(0, reinterpret_cast<const Bytef*>(h->name.data()),
                                   static_cast<uInt>(h->name.size()));
            EXPECT_EQ(ZipLe(v, 1, 4), crc);
            EXPECT_EQ(v.substr(5), h->name);
        }
    }
    if (!HaveCommand("unzip")) {
        GTEST_SKIP() << "unzip is not installed; the header walk above still ran";
    }
    const fs::path into = p.dir.Path() / "extracted";
    int status = 0;
    const std::string out =
        RunCommand("unzip -q -d '" + into.string() + "' '" + p.zip.string() + "' 2>&1", &status);
    EXPECT_LE(status, 1) << out;  // 1: the backslashes, warned about
    EXPECT_EQ(tabulon_test::ReadFile(into / dirName / (dirName + "(1-2).html")), "page one");
    EXPECT_EQ(tabulon_test::ReadFile(into / dirName / "caf\xC3\xA9.png"), "image");
    EXPECT_EQ(tabulon_test::ReadFile(into / "index.html"), "index");
    // Just index.html and the page directory may stand at the top. A name decoded differently for
    // some entry would add another directory beside the real one, which reading the expected files
    // alone would not show.
    size_t top = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(into)) {
        ++top;
    }
    EXPECT_EQ(top, 2u) << "no garbled twin of the page directory";
}

}  // namespace
