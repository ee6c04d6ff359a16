// The fast paths against the plain ones on a large report: a report cut by
// the block scanner against one cut by the tag iterator over the line table
// (the reference), pages whose rows
// went from file to file in the kernel against pages whose rows passed
// through a string, and an archive whose pages went straight into it,
// compressed ahead on worker threads, against the staged pages packed by the
// one minizip writer compressing on the caller's thread. Pages, progress
// values and every entry's name, flags, attributes, CRC, sizes and compressed
// bytes must agree (entry times may differ by the moment each page was
// written, and the order of entries by the order they were made in).
//
//   bench_same_output [megabytes]   (default 50)
//
// Prints "same_output=yes" or what differs; exit status 0 only when equal.
#include <minizip/unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "interop/archive_output.h"
#include "interop/conversion_driver.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"
#include "packaging/vn_zip.h"
#include "packaging/zip_archive.h"
#include "report_generator.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<float> g_progress;
void Record(float fraction) {
    g_progress.push_back(fraction);
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> FilesUnder(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), dir).string()] = Slurp(entry.path());
        }
    }
    return files;
}

// Everything of each entry but its time, in central-directory order.
std::vector<std::string> EntriesOf(const std::string& path) {
    std::vector<std::string> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        return entries;
    }
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            break;
        }
        char fields[160];
        std::snprintf(fields, sizeof fields, "|%lu|%lu|%lu|%lu|%lu|%llu|%llu|%lu|%lu|%lu|",
                      info.version, info.version_needed, info.flag, info.compression_method,
                      info.crc, static_cast<unsigned long long>(info.compressed_size),
                      static_cast<unsigned long long>(info.uncompressed_size), info.size_file_extra,
                      info.internal_fa, info.external_fa);
        std::string entry = std::string(name, info.size_filename) + fields;
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(zip, &method, &level, 1) == UNZ_OK) {
            char chunk[65536];
            int got;
            while ((got = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) {
                entry.append(chunk, static_cast<size_t>(got));
            }
            unzCloseCurrentFile(zip);
        }
        entries.push_back(std::move(entry));
    }
    unzClose(zip);
    return entries;
}

int Convert(const std::string& input, const std::string& output, bool zip, int32_t maxRows = 1000) {
    const std::u16string in = tabulon_test::ToU16(input);
    const std::u16string out = tabulon_test::ToU16(output);
    g_progress.clear();
    return tabulon::interop::ConvertReport(in.c_str(), u"Caf\u00e9 report", out.c_str(), 1 << 20,
                                           maxRows, zip, nullptr, 0, Record);
}

// The staged pages packed by one thread against the pages that went into
// the archive as they were cut: every entry but its time, order aside.
bool SameArchives(const std::string& input, const fs::path& dir, int32_t maxRows, size_t* entries) {
    SetPageRowsThroughMemory(true);
    SetReferenceReading(true);
    SetDefaultZipCompressionThreads(0);
    SetZipThroughStaging(true);
    const std::string plainZip = (dir / "plain.zip").string();
    const int plainResult = Convert(input, plainZip, true, maxRows);
    const std::vector<float> plainProgress = g_progress;
    SetPageRowsThroughMemory(false);
    SetReferenceReading(false);
    SetDefaultZipCompressionThreads(-1);
    SetZipThroughStaging(false);
    const std::string fastZip = (dir / "fast.zip").string();
    const int fastResult = Convert(input, fastZip, true, maxRows);
    std::vector<std::string> plainEntries = EntriesOf(plainZip);
    std::vector<std::string> fastEntries = EntriesOf(fastZip);
    std::sort(plainEntries.begin(), plainEntries.end());
    std::sort(fastEntries.begin(), fastEntries.end());
    *entries = plainEntries.size();
    if (plainResult != 0 || fastResult != 0 || plainEntries.empty() ||
        plainEntries != fastEntries || plainProgress != g_progress) {
        std::printf("zip mode (%d rows a page) differs: results %d/%d, %zu/%zu entries\n", maxRows,
                    plainResult, fastResult, plainEntries.size(), fastEntries.size());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 50;
    tabulon_test::TempDir dir;
    fs::create_directories(dir.Path() / "tmp");
    setenv("TMPDIR", (dir.Path() / "tmp").c_str(), 1);
    const std::string input = (dir.Path() / "report.html").string();
    if (tabulon_bench::GenerateReport(input, static_cast<size_t>(megabytes) << 20).groups == 0) {
        std::fprintf(stderr, "cannot write %s\n", input.c_str());
        return 1;
    }
    bool same = true;

    // Directory mode: the reference reading and rows through a string, then
    // the block scanner and rows in the kernel.
    fs::create_directories(dir.Path() / "plain");
    fs::create_directories(dir.Path() / "fast");
    SetPageRowsThroughMemory(true);
    SetReferenceReading(true);
    const int plainResult = Convert(input, (dir.Path() / "plain").string(), false);
    const std::vector<float> plainProgress = g_progress;
    SetPageRowsThroughMemory(false);
    SetReferenceReading(false);
    const int fastResult = Convert(input, (dir.Path() / "fast").string(), false);
    const auto plainFiles = FilesUnder(dir.Path() / "plain");
    const auto fastFiles = FilesUnder(dir.Path() / "fast");
    if (plainResult != 0 || fastResult != plainResult || plainFiles != fastFiles ||
        plainProgress != g_progress) {
        std::printf("directory mode differs: results %d/%d, %zu/%zu files, %zu/%zu progress\n",
                    plainResult, fastResult, plainFiles.size(), fastFiles.size(),
                    plainProgress.size(), g_progress.size());
        same = false;
    }

    // Zip mode, with the report's pages and with one row group a page (on a
    // part of the report: the staged reference writes a file for each).
    size_t entries = 0;
    size_t smallEntries = 0;
    same = SameArchives(input, dir.Path(), 1000, &entries) && same;
    const std::string small = (dir.Path() / "small.html").string();
    tabulon_bench::GenerateReport(small, static_cast<size_t>(std::min(megabytes, 4L)) << 20);
    same = SameArchives(small, dir.Path(), 1, &smallEntries) && same;
    std::printf(
        "%ld MB report, %zu files, %zu archive entries (one group a page: %zu): "
        "same_output=%s\n",
        megabytes, plainFiles.size(), entries, smallEntries, same ? "yes" : "no");
    return same ? 0 : 1;
}
