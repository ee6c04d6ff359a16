// The zip writer, read back with minizip's independent unzip reader (and with
// Python's zipfile and Info-ZIP's unzip where they are installed): entry
// names, contents, order, flags, time stamps and the failure messages.
#include "packaging/vn_zip.h"

#include <minizip/unzip.h>
#include <stdio.h>
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive_check.h"
#include "containers/heap.h"
#include "packaging/paths.h"
#include "platform/fault_injection.h"
#include "platform/file_time.h"
#include "platform/path_ops.h"
#include "support/portable.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "text/zt_string_list.h"

// minizip leaks the central-header block of an entry whose local header it
// failed to write (the block is freed only when the entry is closed, and a
// failed start leaves no entry to close): 85 bytes or so per failed archive,
// inside the library. The write-failure sweep below meets it on purpose.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:zipOpenNewFileInZip4_64\n";
}

namespace fs = std::filesystem;
using tabulon_test::ScopedTimeZone;
using tabulon_test::TempDir;
using tabulon_test::ToU16;
using tabulon_test::WriteFile;
using zip_test::HaveCommand;
using zip_test::ReadArchive;
using zip_test::ReadEntry;
using zip_test::RunCommand;
using zip_test::WinPath;

namespace {

constexpr unsigned long kUtf8Flag = 0x0800;

std::vector<std::string> Names(const std::vector<ReadEntry>& entries) {
    std::vector<std::string> names;
    for (const ReadEntry& e : entries) {
        names.push_back(e.name);
    }
    return names;
}

// The names the archive must hold, in listing order: every regular file the
// directory listing gives, with the root taken off the front.
std::vector<std::string> ListedFileNames(const std::string& root) {
    CZtStringList list;
    EXPECT_TRUE(ListFilesRecursive(CZtString(root.c_str()), list, false));
    std::vector<std::string> names;
    for (uint32_t position = 1; position <= list.m_count; ++position) {
        const CZtString* path = nullptr;
        EXPECT_TRUE(list.GetItem(position, &path));
        platform::Status status;
        if (GetPathStatus(*path, 'r', &status) && (status.mode & platform::kModeRegular) != 0) {
            std::string full = path->GetText();
            EXPECT_EQ(full.compare(0, root.size(), root), 0) << full;
            names.push_back(full.substr(root.size()));
        }
    }
    return names;
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(gen());
    }
    return bytes;
}

// A staging-like tree: index.html and a page directory with pages, a nested
// directory, an empty file, an empty directory and a file larger than one
// 16 KiB read.
struct PageTree {
    TempDir dir;
    fs::path root = dir.Path() / "stage";
    std::string rootText = WinPath(root) + "\\";
    std::string zipNative = (dir.Path() / "out.zip").string();
    std::string zipText = WinPath(dir.Path() / "out.zip");

    PageTree() {
        fs::create_directories(root / "pages" / "deep");
        fs::create_directories(root / "empty dir");
        WriteFile(root / "index.html", "<html>Conversion Index</html>\n");
        WriteFile(root / "pages" / "y.html", "<html>rows 1-10</html>\n");
        WriteFile(root / "pages" / "deep" / "z.html", std::string(50000, 'z'));
        WriteFile(root / "pages" / "blob.bin", RandomBytes(70000, 7));
        WriteFile(root / "zero.txt", "");
    }
};

TEST(ZipDirectory, StoresEveryFileUnderItsRelativeNameInListingOrder) {
    PageTree tree;
    CVnZip zip;
    ASSERT_TRUE(zip.ZipDirectory(CZtString(tree.rootText.c_str()), CZtString(tree.zipText.c_str())))
        << zip.GetLastError().GetText();
    EXPECT_STREQ(zip.GetLastError().GetText(), "");

    const std::vector<ReadEntry> entries = ReadArchive(tree.zipNative);
    // Backslash separators, no leading separator, no entries for directories.
    const std::set<std::string> expected = {"index.html", "pages\\y.html", "pages\\deep\\z.html",
                                            "pages\\blob.bin", "zero.txt"};
    const std::vector<std::string> names = Names(entries);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names, ListedFileNames(tree.rootText));

    for (const ReadEntry& e : entries) {
        std::string relative = e.name;
        for (char& c : relative) {
            if (c == '\\') {
                c = '/';
            }
        }
        EXPECT_TRUE(e.data == tabulon_test::ReadFile(tree.root / relative)) << e.name;
        EXPECT_EQ(e.info.compression_method, static_cast<unsigned long>(Z_DEFLATED)) << e.name;
        EXPECT_EQ(e.info.flag & kUtf8Flag, 0u) << e.name;
        // The attributes go in as 0; minizip itself sets the "text" bit of
        // the internal ones when deflate judged the data to be text.
        EXPECT_EQ(e.info.internal_fa & ~1ul, 0u) << e.name;
        EXPECT_EQ(e.info.external_fa, 0u) << e.name;
        if (e.name == "zero.txt") {
            EXPECT_EQ(e.info.uncompressed_size, 0u);
        }
    }
}

TEST(ZipDirectory, RootWithoutTrailingBackslashLeavesALeadingSeparator) {
    PageTree tree;
    const std::string root = WinPath(tree.root);
    CVnZip zip;
    ASSERT_TRUE(zip.ZipDirectory(CZtString(root.c_str()), CZtString(tree.zipText.c_str())));
    const std::vector<std::string> names = Names(ReadArchive(tree.zipNative));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"\\index.html", "\\pages\\y.html", "\\pages\\deep\\z.html",
                                     "\\pages\\blob.bin", "\\zero.txt"}));
}

TEST(ZipDirectory, MarksOnlyNonAsciiNamesAsUtf8) {
    TempDir dir;
    using tabulon_test::U8Path;  // UTF-8 names on Windows too
    fs::create_directories(dir.Path() / "stage" / U8Path("r\xC3\xA9sum\xC3\xA9"));
    WriteFile(dir.Path() / "stage" / "plain.html", "ascii");
    WriteFile(dir.Path() / "stage" / U8Path("caf\xC3\xA9.html"), "latin");
    WriteFile(dir.Path() / "stage" / U8Path("r\xC3\xA9sum\xC3\xA9") / "p.html",
              "in a non-ASCII directory");
    WriteFile(dir.Path() / "stage" / U8Path("\xE2\x82\xAC\xF0\x9F\x98\x80.html"), "euro and emoji");
    const std::string root = WinPath(dir.Path() / "stage") + "\\";
    const std::string zipNative = (dir.Path() / "u.zip").string();

    CVnZip zip;
    ASSERT_TRUE(zip.ZipDirectory(CZtString(root.c_str()), CZtString(WinPath(zipNative).c_str())));
    const std::vector<ReadEntry> entries = ReadArchive(zipNative);
    ASSERT_EQ(entries.size(), 4u);

    const ReadEntry* ascii = nullptr;
    for (const ReadEntry& e : entries) {
        if (e.name == "plain.html") {
            ascii = &e;
        }
    }
    ASSERT_NE(ascii, nullptr);
    EXPECT_EQ(ascii->info.flag & kUtf8Flag, 0u);
    for (const ReadEntry& e : entries) {
        if (&e == ascii) {
            continue;
        }
        // The name bytes are the UTF-8 of the path, unchanged.
        EXPECT_TRUE(e.name == "caf\xC3\xA9.html" || e.name == "r\xC3\xA9sum\xC3\xA9\\p.html" ||
                    e.name == "\xE2\x82\xAC\xF0\x9F\x98\x80.html")
            << e.name;
        EXPECT_EQ(e.info.flag & kUtf8Flag, kUtf8Flag) << e.name;
        // Apart from the flag, the entry headers are those of an ASCII entry.
        EXPECT_EQ(e.info.flag & ~kUtf8Flag, ascii->info.flag) << e.name;
        EXPECT_EQ(e.info.version, ascii->info.version) << e.name;
        EXPECT_EQ(e.info.version_needed, ascii->info.version_needed) << e.name;
        EXPECT_EQ(e.info.compression_method, ascii->info.compression_method) << e.name;
    }
}

// Python decodes a name as UTF-8 only when bit 11 is set (CP437 otherwise),
// and checks every CRC; Info-ZIP's unzip tests the archive on its own.
TEST(ZipDirectory, IndependentReadersAcceptTheArchive) {
    PageTree tree;
    WriteFile(tree.root / "caf\xC3\xA9.html", "latin");
    CVnZip zip;
    ASSERT_TRUE(
        zip.ZipDirectory(CZtString(tree.rootText.c_str()), CZtString(tree.zipText.c_str())));
    bool checked = false;
    if (HaveCommand("python3")) {
        checked = true;
        int status = 0;
        const std::string out = RunCommand(
            "PYTHONIOENCODING=utf-8 python3 -c \"import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "print('bad', z.testzip())\n"
            "print('\\n'.join(sorted(i.filename for i in z.infolist())))\" '" +
                tree.zipNative + "'",
            &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out,
                  "bad None\ncaf\xC3\xA9.html\nindex.html\npages\\blob.bin\npages\\deep\\z.html\n"
                  "pages\\y.html\nzero.txt\n");
    }
    if (HaveCommand("unzip")) {
        checked = true;
        int status = 0;
        const std::string out = RunCommand("unzip -t '" + tree.zipNative + "' 2>&1", &status);
        // 1 is unzip's "warnings only": for an entry made on MS-DOS it
        // translates the central name from the DOS code page but compares it
        // with the untranslated local one, and warns when a name is not
        // ASCII. The data of every entry must test OK.
        EXPECT_LE(status, 1) << out;
        size_t oks = 0;
        for (size_t at = out.find(" OK\n"); at != std::string::npos;
             at = out.find(" OK\n", at + 1)) {
            ++oks;
        }
        EXPECT_EQ(oks, 6u) << out;
        EXPECT_EQ(out.find("bad CRC"), std::string::npos) << out;
    }
    if (!checked) {
        GTEST_SKIP() << "neither python3 nor unzip is installed";
    }
}

TEST(ZipDirectory, EmptyDirectoryGivesAnArchiveWithoutEntries) {
    TempDir dir;
    fs::create_directories(dir.Path() / "empty" / "sub");
    const std::string root = WinPath(dir.Path() / "empty") + "\\";
    const std::string zipNative = (dir.Path() / "empty.zip").string();
    CVnZip zip;
    CZtStringList stored;
    EXPECT_TRUE(
        zip.ZipDirectory(CZtString(root.c_str()), CZtString(WinPath(zipNative).c_str()), &stored));
    EXPECT_EQ(stored.m_count, 0u);
    // minizip's reader cannot open an archive whose end record starts at
    // offset 0, so the bytes are checked: the end record alone, with no
    // entries, no central directory and no comment.
    EXPECT_EQ(tabulon_test::ReadFile(zipNative),
              std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// Nothing that cannot be listed or read is passed over: the call fails with
// the step's message (and the system's reason), never with an archive that
// lacks a file.
TEST(ZipDirectoryFailure, WhatCannotBeListedOrReadFailsThePacking) {
    TempDir dir;
    const std::string missing = WinPath(dir.Path() / "missing") + "\\";
    const std::string zipNative = (dir.Path() / "m.zip").string();
    CVnZip zip;
    EXPECT_FALSE(
        zip.ZipDirectory(CZtString(missing.c_str()), CZtString(WinPath(zipNative).c_str())));
    EXPECT_STREQ(zip.GetLastError().GetText(),
                 "Zip module: Unable to list the files for compression.");
    EXPECT_EQ(zip.GetLastErrorNumber(), ENOENT);

    PageTree tree;
    const struct {
        const char* what;
        platform::FaultOperation operation;
        int nth;
        const char* message;
    } faults[] = {
        {"the search cannot open", platform::FaultOperation::kSearchOpen, 1,
         "Zip module: Unable to list the files for compression."},
        {"the search of the subdirectory cannot open", platform::FaultOperation::kSearchOpen, 2,
         "Zip module: Unable to list the files for compression."},
        {"a search step fails", platform::FaultOperation::kSearchNext, 2,
         "Zip module: Unable to list the files for compression."},
        {"a search cannot close", platform::FaultOperation::kSearchClose, 1,
         "Zip module: Unable to list the files for compression."},
    };
    for (const auto& f : faults) {
        CVnZip failing;
        {
            platform::ScopedFault fault(f.operation, f.nth, EIO);
            EXPECT_FALSE(failing.ZipDirectory(CZtString(tree.rootText.c_str()),
                                              CZtString(tree.zipText.c_str())))
                << f.what;
        }
        EXPECT_STREQ(failing.GetLastError().GetText(), f.message) << f.what;
        EXPECT_EQ(failing.GetLastErrorNumber(), EIO) << f.what;
    }
    // Each status query in turn, until none is made any more: a query whose
    // failure does not fail the call (the listing then searches the path as
    // a directory) must still give the whole archive.
    int failed = 0;
    int nth = 1;
    for (;; ++nth) {
        ASSERT_LT(nth, 100);
        CVnZip failing;
        bool ok;
        bool fired;
        {
            platform::ScopedFault fault(platform::FaultOperation::kStatus, nth, EIO);
            ok = failing.ZipDirectory(CZtString(tree.rootText.c_str()),
                                      CZtString(tree.zipText.c_str()));
            fired = !platform::IsFaultPending(platform::FaultOperation::kStatus);
        }
        if (!fired) {
            EXPECT_TRUE(ok) << nth;
            break;
        }
        if (ok) {
            EXPECT_EQ(Names(ReadArchive(tree.zipNative)), ListedFileNames(tree.rootText)) << nth;
        } else {
            ++failed;
        }
    }
    EXPECT_GT(failed, 4) << "every file's status is needed";
    EXPECT_EQ(ReadArchive(tree.zipNative).size(), 5u);
}

// Access is judged by the owner's bits, as the read-only attribute is: a file
// whose owner may not read it is not stored, and the call fails.
TEST(ZipDirectoryFailure, FileTheOwnerMayNotReadFailsThePacking) {
    TABULON_POSIX_ONLY(
        "a file its owner may not read needs mode 000; Windows has only the read-only attribute, "
        "reading stays allowed");
    PageTree tree;
    WriteFile(tree.root / "pages" / "locked.html", "secret");
    fs::permissions(tree.root / "pages" / "locked.html", fs::perms::owner_write);
    CVnZip zip;
    EXPECT_FALSE(
        zip.ZipDirectory(CZtString(tree.rootText.c_str()), CZtString(tree.zipText.c_str())));
    EXPECT_STREQ(zip.GetLastError().GetText(),
                 "Zip module: Unable to open file to read for insertion into zip archive.");
}

TEST(ZipDirectory, ReplacesAnExistingFileAtTheArchivePath) {
    PageTree tree;
    WriteFile(tree.zipNative, std::string(1 << 20, 'x'));
    CVnZip zip;
    ASSERT_TRUE(
        zip.ZipDirectory(CZtString(tree.rootText.c_str()), CZtString(tree.zipText.c_str())));
    EXPECT_EQ(ReadArchive(tree.zipNative).size(), 5u);
    EXPECT_LT(fs::file_size(tree.zipNative), 1u << 20);  // truncated, not appended to
}

unsigned long DosStamp(int year, int month, int day, int hour, int minute, int second) {
    const unsigned long date = ((year - 1980) << 9) | (month << 5) | day;
    const unsigned long time = (hour << 11) | (minute << 5) | (second / 2);
    return (date << 16) | time;
}

TEST(ZipDirectory, StampsEachEntryWithItsLastWriteInLocalDosTime) {
    TABULON_POSIX_ONLY(
        "sets TZ for the local DOS time; Windows converts with the system time zone "
        "(FileTimeToLocalFileTime), which TZ does not change");
    struct Case {
        const char* zone;
        int64_t unixSeconds;
        unsigned long stamp;
    };
    const Case cases[] = {
        // 2021-06-15 13:45:27 UTC; the odd second rounds down.
        {"UTC0", 1623764727, DosStamp(2021, 6, 15, 13, 45, 26)},
        // UTC+5:30 moves hours and minutes, and here the day.
        {"IST-5:30", 1623801000, DosStamp(2021, 6, 16, 5, 20, 0)},  // 23:50 UTC
        // Central European rules: summer and winter offsets at their instants.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1623764727, DosStamp(2021, 6, 15, 15, 45, 26)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1610718327, DosStamp(2021, 1, 15, 14, 45, 26)},
        // Before 1980 locally: no DOS form; minizip then writes its zero date.
        {"UTC0", 315532799, 0x00200000},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        TempDir dir;
        fs::create_directories(dir.Path() / "stage");
        const fs::path file = dir.Path() / "stage" / "page.html";
        WriteFile(file, "page");
        const platform::FileTime written{c.unixSeconds * platform::kTicksPerSecond +
                                         platform::kUnixEpochTicks};
        ASSERT_TRUE(platform::SetFileTimes(ToU16(WinPath(file)).c_str(), nullptr, &written));

        const std::string zipNative = (dir.Path() / "t.zip").string();
        CVnZip zip;
        ASSERT_TRUE(zip.ZipDirectory(CZtString((WinPath(dir.Path() / "stage") + "\\").c_str()),
                                     CZtString(WinPath(zipNative).c_str())));
        const std::vector<ReadEntry> entries = ReadArchive(zipNative);
        ASSERT_EQ(entries.size(), 1u) << c.zone;
        EXPECT_EQ(entries[0].info.dosDate, c.stamp) << c.zone << " " << c.unixSeconds;
    }
}

TEST(ZipDirectoryFailure, ArchiveThatCannotBeCreatedNamesTheRuntimeError) {
    TempDir dir;
    fs::create_directories(dir.Path() / "stage");
    WriteFile(dir.Path() / "stage" / "index.html", "x");
    fs::create_directories(dir.Path() / "a directory.zip");
    struct Case {
        std::string zipPath;
        int error;
        bool injected;  // the open is made to fail with `error`
    };
    const Case cases[] = {
        {WinPath(dir.Path() / "no such dir" / "out.zip"), ENOENT, false},
        {WinPath(dir.Path() / "a directory.zip"), EACCES, false},  // as Windows refuses it
        {WinPath(dir.Path() / "full.zip"), EMFILE, true},
    };
    for (const Case& c : cases) {
        CVnZip zip;
        platform::ScopedFault fault(platform::FaultOperation::kOpen, c.injected ? 1 : 0, c.error);
        EXPECT_FALSE(zip.ZipDirectory(CZtString((WinPath(dir.Path() / "stage") + "\\").c_str()),
                                      CZtString(c.zipPath.c_str())));
        EXPECT_EQ(std::string(zip.GetLastError().GetText()),
                  std::string("Zip module: Unable to open zip file for compression.\n") +
                      std::strerror(c.error))
            << c.zipPath;
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "no such dir"));
    EXPECT_FALSE(fs::exists(dir.Path() / "full.zip"));
}

// The second file cannot be opened (the archive was the first open): the
// first is stored whole, the second stays an empty entry that zipClose
// finished, and nothing after it is stored.
TEST(ZipDirectoryFailure, FileThatCannotBeOpenedStopsAfterTheEntriesBeforeIt) {
    PageTree tree;
    CVnZip zip;
    {
        platform::ScopedFault fault(platform::FaultOperation::kOpen, 3, EACCES);
        EXPECT_FALSE(
            zip.ZipDirectory(CZtString(tree.rootText.c_str()), CZtString(tree.zipText.c_str())));
    }
    EXPECT_STREQ(zip.GetLastError().GetText(),
                 "Zip module: Unable to open file to read for insertion into zip archive.");
    const std::vector<std::string> listed = ListedFileNames(tree.rootText);
    ASSERT_GE(listed.size(), 3u);
    const std::vector<ReadEntry> entries = ReadArchive(tree.zipNative);
    ASSERT_EQ(Names(entries), std::vector<std::string>(listed.begin(), listed.begin() + 2));
    std::string first = entries[0].name;
    std::replace(first.begin(), first.end(), '\\', '/');
    EXPECT_TRUE(entries[0].data == tabulon_test::ReadFile(tree.root / first)) << first;
    EXPECT_EQ(entries[1].info.uncompressed_size, 0u);
}

// Each archive write in turn is made to fail. Whatever step meets the failure,
// the result is false with that step's message and the partial archive stays;
// across the sweep every step that writes is met.
TEST(ZipDirectoryFailure, EachFailedArchiveWriteStopsWithItsStepMessage) {
    TempDir dir;
    fs::create_directories(dir.Path() / "stage");
    // Incompressible data larger than minizip's output buffer, so that data
    // is written while the file is still being passed in.
    WriteFile(dir.Path() / "stage" / "big.bin", RandomBytes(300000, 3));
    const std::string root = WinPath(dir.Path() / "stage") + "\\";
    const fs::path zipNative = dir.Path() / "f.zip";

    // An entry's local header is gathered with its data and reaches the file
    // only once data follows (minizip's position queries and its seek back to
    // the header stay in the gathered bytes), so no write can fail while an
    // entry is being started, with Zip64 sizes or without.
    const std::set<std::string> stepMessages = {
        "Zip module: Unable to write file into zip archive.",
        "Zip module: Unable to close file inserted into zip archive.",
        "Zip module: Unable to close zip archive.",
    };
    const struct {
        uint64_t threshold;
        const std::set<std::string>& stepMessages;
    } sweeps[] = {{kZip64EntryThreshold, stepMessages}, {0, stepMessages}};
    for (const auto& sweep : sweeps) {
        SCOPED_TRACE(sweep.threshold);
        std::set<std::string> seen;
        int nth = 1;
        for (;; ++nth) {
            ASSERT_LT(nth, 500) << "the sweep never got through";
            fs::remove(zipNative);
            CVnZip zip;
            zip.SetZip64Threshold(sweep.threshold);
            bool ok;
            {
                platform::ScopedFault fault(platform::FaultOperation::kWrite, nth, ENOSPC);
                ok = zip.ZipDirectory(CZtString(root.c_str()),
                                      CZtString(WinPath(zipNative).c_str()));
            }
            if (ok) {
                break;
            }
            const std::string message = zip.GetLastError().GetText();
            EXPECT_EQ(sweep.stepMessages.count(message), 1u) << "write " << nth << ": " << message;
            EXPECT_TRUE(fs::exists(zipNative)) << "write " << nth;
            seen.insert(message);
        }
        EXPECT_EQ(seen, sweep.stepMessages);
        EXPECT_GT(nth, 3);
        const std::vector<ReadEntry> entries = ReadArchive(zipNative.string());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].data == tabulon_test::ReadFile(dir.Path() / "stage" / "big.bin"));
    }
}

// /proc/self/mem opens as a regular file, and reading its first page fails
// (address 0 is never mapped): a file whose read fails.
bool ProcMemFailsToRead() {
    std::ifstream in("/proc/self/mem", std::ios::binary);
    char c;
    return in.is_open() && !in.read(&c, 1);
}

TEST(ZipDirectoryFailure, ReadErrorStopsAfterTheEntriesBeforeIt) {
    TABULON_POSIX_ONLY("provokes the read error through a symbolic link to /proc/self/mem");
    if (!ProcMemFailsToRead()) {
        GTEST_SKIP() << "/proc/self/mem is not available as a failing file here";
    }
    TempDir dir;
    const fs::path stage = dir.Path() / "stage";
    fs::create_directories(stage / "s");
    WriteFile(stage / "a.html", "first");
    WriteFile(stage / "s" / "b.html", "second");
    WriteFile(stage / "c.html", "third");
    fs::create_symlink("/proc/self/mem", stage / "s" / "unreadable");
    const std::string root = WinPath(stage) + "\\";
    const std::string zipNative = (dir.Path() / "r.zip").string();

    CVnZip zip;
    EXPECT_FALSE(zip.ZipDirectory(CZtString(root.c_str()), CZtString(WinPath(zipNative).c_str())));
    EXPECT_STREQ(zip.GetLastError().GetText(),
                 "Zip module: Error during read of file for insertion into zip archive.");

    // The entries listed before the failing file, then the failing one, which
    // zipClose finished with the nothing it had received; none after it.
    std::vector<std::string> expected;
    for (const std::string& name : ListedFileNames(root)) {
        expected.push_back(name);
        if (name == "s\\unreadable") {
            break;
        }
    }
    const std::vector<ReadEntry> entries = ReadArchive(zipNative);
    EXPECT_EQ(Names(entries), expected);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().info.uncompressed_size, 0u);
}

// Without memory for the read buffer nothing is created; the exhaustion is
// the allocation failure of the system, since even the message needs memory.
TEST(ZipDirectoryFailure, NoArchiveWithoutMemoryForTheReadBuffer) {
    PageTree tree;
    const CZtString root(tree.rootText.c_str());
    const CZtString zipPath(tree.zipText.c_str());
    CVnZip zip;
    {
        tabulon::heap::FailingAllocations exhausted(0);
        EXPECT_THROW(zip.ZipDirectory(root, zipPath), std::bad_alloc);
    }
    EXPECT_FALSE(fs::exists(tree.zipNative));
}

size_t OpenDescriptorCount() {
    return tabulon_test::OpenHandleCount();
}

// Exhaustion at any allocation of the call unwinds with the archive closed
// and no descriptor left open (the sanitizer build also sees no leak).
TEST(ZipDirectoryFailure, AllocationFailureAnywhereLeavesNothingOpen) {
    PageTree tree;
    const CZtString root(tree.rootText.c_str());
    const CZtString zipPath(tree.zipText.c_str());
    zipPath.GetWide();  // the cached wide form is not what is being tested
    root.GetWide();
    const size_t before = OpenDescriptorCount();
    bool completed = false;
    unsigned allowed = 0;
    for (; !completed; ++allowed) {
        ASSERT_LT(allowed, 10000u);
        CVnZip zip;
        try {
            tabulon::heap::FailingAllocations exhausted(allowed);
            completed = zip.ZipDirectory(root, zipPath);
            ASSERT_TRUE(completed) << zip.GetLastError().GetText();
        } catch (const std::bad_alloc&) {
        }
        ASSERT_EQ(OpenDescriptorCount(), before) << "after " << allowed << " allocations";
    }
    EXPECT_GT(allowed, 5u);
    EXPECT_EQ(ReadArchive(tree.zipNative).size(), 5u);
}

}  // namespace
