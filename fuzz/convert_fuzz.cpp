// ConvertReport on arbitrary input, with its staging in a private temporary
// directory: the result is 0, 1 or 2; no staging directory stays behind; on 1
// or 2 nothing appears at the destination and the extra file is back where it
// was; on 0 the result was delivered and took the extra file with it; the
// progress reported never decreases.
//
// Input: two bytes of parameters, then the report. First byte: the top bit
// wraps the rest in a minimal report skeleton (the bytes then stand between
// the heading row and the footer), the next bit asks for a zip archive, the
// low four bits give maxRowsPerPage + 1 (so -1..14). The second byte, signed,
// times 64 is maxPageBytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "TabulonInterop.h"
#include "fuzz_check.h"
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

float g_lastProgress = -1.0f;
bool g_progressWentBack = false;

void OnProgress(float fraction) {
    g_progressWentBack = g_progressWentBack || fraction < g_lastProgress;
    g_lastProgress = fraction;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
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
    const std::u16string name = tabulon_test::ToU16("Q1 Results");
    const std::u16string outputPath = tabulon_test::ToU16(destination.string());
    const std::u16string extraPath = tabulon_test::ToU16(extra.string());
    const char16_t* const extras[] = {extraPath.c_str()};
    g_lastProgress = -1.0f;
    g_progressWentBack = false;
    const int result = ConvertReport(inputPath.c_str(), name.c_str(), outputPath.c_str(),
                                     maxPageBytes, maxRows, zip, extras, 1, OnProgress);

    FUZZ_CHECK(result == ConvertSuccess || result == ConvertInputError ||
               result == ConvertOutputError);
    FUZZ_CHECK(IsEmptyDir(dirs.tmp));
    FUZZ_CHECK(!g_progressWentBack);
    if (result != ConvertSuccess) {
        FUZZ_CHECK(IsEmptyDir(dirs.out));
        FUZZ_CHECK(tabulon_test::ReadFile(extra) == kExtraBytes);
        return 0;
    }
    FUZZ_CHECK(!fs::exists(extra));
    if (zip) {
        FUZZ_CHECK(fs::is_regular_file(destination) && fs::file_size(destination) > 0);
    } else {
        const fs::path delivered = dirs.out / "Q1 Results";
        FUZZ_CHECK(fs::is_regular_file(delivered / "index.html"));
        FUZZ_CHECK(tabulon_test::ReadFile(delivered / "Q1 Results" / "notes.txt") == kExtraBytes);
    }
    return 0;
}
