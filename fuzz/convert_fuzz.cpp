// ConvertReport on arbitrary input, with its staging in a private temporary
// directory: the result is 0, 1 or 2; no staging directory stays behind; on 1
// or 2 nothing appears at the destination and the extra file is back where it
// was; on 0 the result was delivered and took the extra file with it; the
// progress reported never decreases.
//
// On 0 the delivered pages are checked too, in either mode: named for row
// ranges 1-a, a+1-b, ... without gap or overlap, listed in that order by the
// index, at most maxRowsPerPage groups each; every page is the report's
// header, then a run of the report's bytes lying after the previous page's
// run, then the report's footer (header and footer as the scanner captures
// them from the report file).
//
// Every input is converted twice, by the block scanner and by the reference
// reading (the tag iterator over the line table): the results, progress
// values, the reason of an input failure, and the pages and index delivered
// must be the same.
//
// Input: two bytes of parameters, then the report. First byte: the top bit
// wraps the rest in a minimal report skeleton (the bytes then stand between
// the heading row and the footer), the next bit asks for a zip archive, the
// low four bits give maxRowsPerPage + 1 (so -1..14). The second byte, signed,
// times 64 is maxPageBytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "TabulonInterop.h"
#include "end_to_end/zip_reader.h"
#include "fuzz_check.h"
#include "html/html_source.h"
#include "html/tag_iterator.h"
#include "interop/conversion_driver.h"
#include "interop/report_scanner.h"
#include "short_stretches.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char kHead[] =
    "<html><body><table id=\"maintable\"><tbody><tr><td class=\"columnHeading\">H</td></tr>";
const char kTail[] = "</tbody></table></body></html>\n";
const char kExtraBytes[] = "notes that travel with the pages";

struct Dirs {
    fs::path in;
    fs::path out;
    fs::path tmp;
};

// The run's in/, out/ and tmp/; TMPDIR points at tmp/ from the first call on.
const Dirs& RunDirs() {
    static const Dirs dirs = [] {
        const fs::path root = tabulon_fuzz::RunDir().Path();
        FUZZ_CHECK(!root.empty());
        Dirs made{root / "in", root / "out", root / "tmp"};
        fs::create_directories(made.in);
        fs::create_directories(made.out);
        fs::create_directories(made.tmp);
        FUZZ_CHECK(setenv("TMPDIR", made.tmp.c_str(), 1) == 0);
        return made;
    }();
    return dirs;
}

bool IsEmptyDir(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec) && fs::is_empty(dir, ec) && !ec;
}

void EmptyDir(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        fs::remove_all(entry.path(), ec);
    }
}

constexpr char kName[] = "Q1 Results";

struct Page {
    unsigned first = 0;
    unsigned last = 0;
    std::string bytes;
};

// "Q1 Results(a-b).html" gives a and b; false for any other name.
bool ParsePageName(const std::string& name, unsigned* first, unsigned* last) {
    const std::string prefix = std::string(kName) + "(";
    const std::string suffix = ").html";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix)) {
        return false;
    }
    const std::string range =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = range.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == range.size() ||
        range.find_first_not_of("0123456789-") != std::string::npos) {
        return false;
    }
    *first = static_cast<unsigned>(std::stoul(range.substr(0, dash)));
    *last = static_cast<unsigned>(std::stoul(range.substr(dash + 1)));
    return true;
}

// Adds a page-directory file to `pages` when it is a page; the extra file is
// the only other one allowed.
void TakePageFile(const std::string& fileName, std::string bytes, std::vector<Page>& pages) {
    Page page;
    if (ParsePageName(fileName, &page.first, &page.last)) {
        page.bytes = std::move(bytes);
        pages.push_back(std::move(page));
    } else {
        FUZZ_CHECK(fileName == "notes.txt" && bytes == kExtraBytes);
    }
}

// The row ranges that the index links, in its order: each "Rows a-b".
std::vector<std::pair<unsigned, unsigned>> IndexRanges(const std::string& index) {
    std::vector<std::pair<unsigned, unsigned>> ranges;
    const std::string mark = "\">Rows ";
    for (size_t at = index.find(mark); at != std::string::npos; at = index.find(mark, at + 1)) {
        unsigned first = 0;
        unsigned last = 0;
        FUZZ_CHECK(std::sscanf(index.c_str() + at + mark.size(), "%u-%u", &first, &last) == 2);
        ranges.push_back({first, last});
    }
    return ranges;
}

// The header and footer the scanner captures from the report file.
void CaptureReference(const fs::path& report, CZtString& header, CZtString& footer) {
    CZtFileHtmlSource source{CZtString(report.c_str())};
    CZtHtmlTagIterator iterator(&source, false);
    FUZZ_CHECK(CaptureHeader(source, iterator, header));
    FUZZ_CHECK(CaptureFooter(source, iterator, footer));
}

// The property of a successful conversion's pages (see the top of the file).
void CheckPages(const std::string& report, const fs::path& reportPath, std::vector<Page> pages,
                const std::string& index, int32_t maxRows) {
    std::sort(pages.begin(), pages.end(),
              [](const Page& a, const Page& b) { return a.first < b.first; });
    std::vector<std::pair<unsigned, unsigned>> ranges;
    unsigned expectedFirst = 1;
    for (const Page& page : pages) {
        FUZZ_CHECK(page.first == expectedFirst && page.last >= page.first);
        FUZZ_CHECK(maxRows <= 0 ? page.last == page.first
                                : page.last - page.first < static_cast<unsigned>(maxRows));
        ranges.push_back({page.first, page.last});
        expectedFirst = page.last + 1;
    }
    FUZZ_CHECK(IndexRanges(index) == ranges);
    if (pages.empty()) {
        return;  // cancelled before the first page: nothing else to hold
    }
    CZtString header;
    CZtString footer;
    CaptureReference(reportPath, header, footer);
    const std::string head(header.GetText(), header.GetLength());
    const std::string foot(footer.GetText(), footer.GetLength());
    size_t cursor = head.size();
    for (const Page& page : pages) {
        const std::string& p = page.bytes;
        FUZZ_CHECK(p.size() > head.size() + foot.size());
        FUZZ_CHECK(p.compare(0, head.size(), head) == 0);
        FUZZ_CHECK(p.compare(p.size() - foot.size(), foot.size(), foot) == 0);
        const std::string rows = p.substr(head.size(), p.size() - head.size() - foot.size());
        // The earliest place at or after the previous run: if the runs lie in
        // the report in order at all, they lie there in order this way too.
        const size_t at = report.find(rows, cursor);
        FUZZ_CHECK(at != std::string::npos);
        cursor = at + rows.size();
    }
}

std::vector<float> g_progress;

void OnProgress(float fraction) {
    g_progress.push_back(fraction);
}

// What one conversion gave, beside what its checks held.
struct Outcome {
    int result = 0;
    std::u16string inputError;  // the reason of a result 1
    std::vector<float> progress;
    std::vector<std::pair<std::string, std::string>> pages;  // name, bytes, in row order
    std::string index;
};

Outcome Convert(const uint8_t* data, size_t size) {
    Outcome outcome;
    const Dirs& dirs = RunDirs();
    const bool zip = (data[0] & 0x40) != 0;
    const int32_t maxRows = (data[0] & 0x0F) - 1;
    const int32_t maxPageBytes = static_cast<int8_t>(data[1]) * 64;
    std::string report(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (data[0] & 0x80) {
        report = kHead + report + kTail;
    }

    EmptyDir(dirs.in);
    EmptyDir(dirs.out);
    EmptyDir(dirs.tmp);
    const fs::path input = dirs.in / "report.html";
    const fs::path extra = dirs.in / "notes.txt";
    tabulon_test::WriteFile(input, report);
    tabulon_test::WriteFile(extra, kExtraBytes);
    const fs::path destination = zip ? dirs.out / "r.zip" : dirs.out;

    const std::u16string inputPath = tabulon_test::ToU16(input.string());
    const std::u16string name = tabulon_test::ToU16(kName);
    const std::u16string outputPath = tabulon_test::ToU16(destination.string());
    const std::u16string extraPath = tabulon_test::ToU16(extra.string());
    const char16_t* const extras[] = {extraPath.c_str()};
    g_progress.clear();
    const int result = ConvertReport(inputPath.c_str(), name.c_str(), outputPath.c_str(),
                                     maxPageBytes, maxRows, zip, extras, 1, OnProgress);
    outcome.result = result;
    outcome.progress = g_progress;
    if (result == ConvertInputError) {
        outcome.inputError = reinterpret_cast<const char16_t*>(GetLastConversionError());
    }

    FUZZ_CHECK(result == ConvertSuccess || result == ConvertInputError ||
               result == ConvertOutputError);
    FUZZ_CHECK(IsEmptyDir(dirs.tmp));
    FUZZ_CHECK(std::is_sorted(g_progress.begin(), g_progress.end()));
    if (result != ConvertSuccess) {
        FUZZ_CHECK(IsEmptyDir(dirs.out));
        FUZZ_CHECK(tabulon_test::ReadFile(extra) == kExtraBytes);
        return outcome;
    }
    FUZZ_CHECK(!fs::exists(extra));
    std::vector<Page> pages;
    std::string index;
    if (zip) {
        FUZZ_CHECK(fs::is_regular_file(destination) && fs::file_size(destination) > 0);
        std::vector<e2e::ZipEntry> entries;
        std::string error;
        FUZZ_CHECK(e2e::ReadZip(destination.string(), &entries, &error));
        const std::string pageDir = std::string(kName) + "\\";
        bool extraFound = false;
        for (const e2e::ZipEntry& entry : entries) {
            if (entry.name == "index.html") {
                index = entry.data;
            } else if (entry.name.compare(0, pageDir.size(), pageDir) == 0 &&
                       entry.name.size() > pageDir.size()) {
                const std::string file = entry.name.substr(pageDir.size());
                extraFound = extraFound || file == "notes.txt";
                TakePageFile(file, entry.data, pages);
            }
        }
        FUZZ_CHECK(extraFound && !index.empty());
    } else {
        const fs::path delivered = dirs.out / kName;
        FUZZ_CHECK(fs::is_regular_file(delivered / "index.html"));
        FUZZ_CHECK(tabulon_test::ReadFile(delivered / kName / "notes.txt") == kExtraBytes);
        index = tabulon_test::ReadFile(delivered / "index.html");
        for (const auto& entry : fs::directory_iterator(delivered / kName)) {
            TakePageFile(entry.path().filename().string(), tabulon_test::ReadFile(entry.path()),
                         pages);
        }
    }
    std::sort(pages.begin(), pages.end(),
              [](const Page& a, const Page& b) { return a.first < b.first; });
    for (const Page& page : pages) {
        outcome.pages.emplace_back(std::to_string(page.first) + "-" + std::to_string(page.last),
                                   page.bytes);
    }
    outcome.index = index;
    CheckPages(report, input, std::move(pages), index, maxRows);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    SetReferenceReading(true);
    const Outcome expected = Convert(data, size);
    SetReferenceReading(false);
    const Outcome found = Convert(data, size);
    FUZZ_CHECK(found.result == expected.result);
    FUZZ_CHECK(found.inputError == expected.inputError);
    FUZZ_CHECK(found.progress == expected.progress);
    FUZZ_CHECK(found.pages == expected.pages);
    FUZZ_CHECK(found.index == expected.index);
    return 0;
}
