// Compressing ahead of writing, on worker threads or on the caller's thread,
// must give the very archive that minizip makes when it compresses each file
// itself: the same bytes, headers included, on success and as far as it got
// on failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive_check.h"
#include "packaging/vn_zip.h"
#include "platform/fault_injection.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::ReadFile;
using tabulon_test::TempDir;
using tabulon_test::WriteFile;
using zip_test::ReadArchive;
using zip_test::ReadEntry;
using zip_test::WinPath;

namespace {

std::string NoiseBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng());
    }
    return s;
}

// Page-like text: rows with numbers, Windows-1252 and UTF-8 letters.
std::string PageText(size_t rows, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s = "<html><head><style>td{padding:2px}</style></head><body><table>\n";
    for (size_t i = 0; i < rows; ++i) {
        s += "<tr><td rowspan=\"1\">Branch " + std::to_string(rng() % 5000) +
             "</td><td>Caf\xE9 \x93" + std::to_string(rng() % 1000) +
             "\x94</td><td>Caf\xC3\xA9</td></tr>\n";
    }
    return s + "</table></body></html>\n";
}

// A staging-like tree that meets every way an entry is stored: text and
// binary data (deflate's text guess differs), an empty file, files small
// enough to be compressed by the writing thread and files large enough for
// the workers, one too large for a compression slot, a non-ASCII name, and
// more files than there are slots.
struct Fixture {
    TempDir dir;
    std::string root;
    Fixture() {
        const fs::path stage = dir.Path() / "stage";
        fs::create_directories(stage / "Sales");
        WriteFile(stage / "index.html", PageText(3, 1));
        WriteFile(stage / "empty.html", "");
        WriteFile(stage / "logo.bin", NoiseBytes(70000, 2));
        WriteFile(stage / "Sales" / "Caf\xC3\xA9(1-9).html", PageText(40, 3));
        WriteFile(stage / "Sales" / "large.html", PageText(120000, 4));  // about 9 MiB
        for (int i = 0; i < 40; ++i) {                                   // from 0 to about 90 KB
            WriteFile(stage / "Sales" / ("p" + std::to_string(i) + ".html"),
                      PageText(static_cast<size_t>(i * 37), static_cast<unsigned>(10 + i)));
        }
        root = WinPath(stage) + "\\";
    }
    // Zips the tree with `threads` and answers the archive's bytes.
    std::string Zip(int threads, uint64_t zip64Threshold = kZip64EntryThreshold) {
        const fs::path out = dir.Path() / ("t" + std::to_string(threads) + ".zip");
        CVnZip zip;
        zip.SetCompressionThreads(threads);
        zip.SetZip64Threshold(zip64Threshold);
        EXPECT_TRUE(zip.ZipDirectory(CZtString(root.c_str()), CZtString(WinPath(out).c_str())))
            << zip.GetLastError().GetText();
        std::string bytes = ReadFile(out);
        fs::remove(out);
        return bytes;
    }
};

TEST(ZipCompressionThreads, EveryWayOfCompressingWritesTheSameArchive) {
    Fixture f;
    const std::string reference = f.Zip(0);
    ASSERT_GT(reference.size(), 1000u);
    for (int threads : {1, 2, 3, 8, 64}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(f.Zip(threads) == reference);
    }
    // Zip64 sizes in every header, patched in after the data.
    const std::string zip64Reference = f.Zip(0, 0);
    ASSERT_FALSE(zip64Reference == reference);
    EXPECT_TRUE(f.Zip(4, 0) == zip64Reference);
    EXPECT_TRUE(f.Zip(1, 0) == zip64Reference);

    // The fixture meets both answers of deflate's text guess, so the bit
    // carried over into the raw entries is really compared above.
    const fs::path out = f.dir.Path() / "read.zip";
    WriteFile(out, reference);
    int text = 0;
    int binary = 0;
    for (const ReadEntry& entry : ReadArchive(out.string())) {
        (entry.info.internal_fa == 1 ? text : binary) += 1;
    }
    EXPECT_GT(text, 0);
    EXPECT_GE(binary, 2);  // the noise and the empty file
}

TEST(ZipCompressionThreads, WithoutWorkerThreadsTheWriterGoesOnAlone) {
    Fixture f;
    const std::string reference = f.Zip(0);
    // The first start fails: no worker at all; the third: two workers.
    for (int nth : {1, 3}) {
        SCOPED_TRACE(nth);
        platform::ScopedFault fault(platform::FaultOperation::kStartThread, nth, EAGAIN);
        EXPECT_TRUE(f.Zip(8) == reference);
    }
}

// Whichever write of the archive fails, every way of compressing stops with
// the same message and leaves the same bytes on disk.
TEST(ZipCompressionThreads, AFailedArchiveWriteLeavesWhatTheOneThreadWriterLeaves) {
    TempDir dir;
    const fs::path stage = dir.Path() / "stage";
    fs::create_directories(stage);
    WriteFile(stage / "a.html", PageText(2000, 5));  // more than minizip's 64 KiB buffer
    WriteFile(stage / "b.bin", NoiseBytes(90000, 6));
    WriteFile(stage / "c.html", PageText(3, 7));
    const std::string root = WinPath(stage) + "\\";
    // The archive's bytes, the message, and whether the call succeeded.
    auto zipWithFault = [&](int threads, int nth, std::string* message, bool* ok) {
        const fs::path out = dir.Path() / "f.zip";
        fs::remove(out);
        CVnZip zip;
        zip.SetCompressionThreads(threads);
        platform::ScopedFault fault(platform::FaultOperation::kWrite, nth, ENOSPC);
        *ok = zip.ZipDirectory(CZtString(root.c_str()), CZtString(WinPath(out).c_str()));
        *message = zip.GetLastError().GetText();
        return ReadFile(out);
    };
    int nth = 1;
    for (;; ++nth) {
        ASSERT_LT(nth, 200) << "the sweep never got through";
        std::string referenceMessage;
        bool referenceOk = false;
        const std::string reference = zipWithFault(0, nth, &referenceMessage, &referenceOk);
        for (int threads : {1, 4}) {
            std::string message;
            bool ok = false;
            EXPECT_TRUE(zipWithFault(threads, nth, &message, &ok) == reference)
                << "write " << nth << ", " << threads << " threads";
            EXPECT_EQ(message, referenceMessage) << "write " << nth << ", " << threads;
            EXPECT_EQ(ok, referenceOk) << "write " << nth << ", " << threads;
        }
        if (referenceOk) {
            break;
        }
    }
    EXPECT_GT(nth, 3);
}

}  // namespace
