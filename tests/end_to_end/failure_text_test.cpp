// GetLastConversionError: every failed call says which step failed, on which
// path and why; a success leaves it empty; each thread reads its own calls.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "conversion_env.h"
#include "report_fixture.h"
#include "support/portable.h"
#include "support/tmpfs_mount.h"

namespace e2e {
namespace {

// Provokes failing conversions and compares the text GetLastConversionError then returns with the
// expected step, path and reason. The tests go from a table of ordinary failures through refused
// arguments and an oversized report to separate threads and a full disk. The text belongs to the
// calling thread's latest conversion, so each test must read it through LastError before it
// converts again on that thread. Where a path is part of the text, only its beginning and a
// fragment are compared, because the test directory differs between runs.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Returns a std::string of its own, so a text read earlier can still be compared after further
// conversions.
std::string LastError() {
    return tabulon_test::ToU8(reinterpret_cast<const char16_t*>(GetLastConversionError()));
}

const char kValid[] =
    "<html><body>\n<table id=\"maintable\">\n<tbody>\n"
    "<tr><td class=\"columnHeading\">H</td></tr>\n"
    "<tr><td rowspan=\"1\">a</td></tr>\n"
    "</tbody>\n</table>\n</body></html>\n";

class FailureText : public ConversionTest {};

TEST_F(FailureText, EachFailureNamesItsStepPathAndReason) {
    const std::string valid = WriteReport("valid.html", kValid);
    const std::string noTable = WriteReport("plain.html", "<html><body>text</body></html>\n");
    const std::string noGroup = WriteReport("nogroup.html",
                                            "<html>\n<table id=\"maintable\"><tbody>\n"
                                            "<tr><td class=\"columnHeading\">H</td></tr>\n"
                                            "</tbody></table>\n");
    const fs::path readOnlyZip = Out() / "old.zip";
    tabulon_test::WriteFile(readOnlyZip, "caller's archive");
    // Write permission goes only after the content is in place; in the other order an ordinary
    // user could not fill the file.
    fs::permissions(readOnlyZip, fs::perms::owner_read | fs::perms::group_read);
    // The result is a bare number: 1 in the rows where the report is at fault, 2 where the
    // destination, the archive or an extra file is. An empty contains matches every text, which
    // leaves the check to startsWith alone.
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        bool zip;
        std::vector<std::optional<std::string>> extras;
        int result;
        std::string startsWith;
        std::string contains;
    };
    const std::string missingDir = (Out() / "missing").string();
    // In the first row the text must begin with "opening the report " and hold "none.html: No such
    // file or directory" somewhere after it. That ties the reason to the file name and leaves the
    // directories in between open.
    const Case cases[] = {
        {"missing report",
         (In() / "none.html").string(),
         Out().string(),
         false,
         {},
         1,
         "opening the report ",
         "none.html: No such file or directory"},
        {"no main table",
         noTable,
         Out().string(),
         false,
         {},
         1,
         "no table with id=\"maintable\" in the report",
         ""},
        {"no row group", noGroup, Out().string(), true, {}, 1, "no row group", "rowspan"},
        {"missing destination directory",
         valid,
         missingDir,
         false,
         {},
         2,
         "moving the pages to ",
         "No such file or directory"},
        {"archive in a missing directory",
         valid,
         (Out() / "missing" / "r.zip").string(),
         true,
         {},
         2,
         "creating the archive in ",
         "No such file or directory"},
        {"read-only archive",
         valid,
         readOnlyZip.string(),
         true,
         {},
         2,
         "replacing the archive ",
         "old.zip: the archive is read-only"},
        {"missing extra file",
         valid,
         Out().string(),
         false,
         {(In() / "logo.png").string()},
         2,
         "moving the extra file ",
         "logo.png: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConvertArgs args(c.input, "R", c.output);
        args.zip = c.zip;
        args.extras = c.extras;
        EXPECT_EQ(Convert(args), c.result);
        const std::string text = LastError();
        EXPECT_TRUE(StartsWith(text, c.startsWith) && Contains(text, c.contains)) << text;
        ExpectNoStaging();
    }
    // The refused replacement must leave the old archive's bytes as they were.
    EXPECT_EQ(tabulon_test::ReadFile(readOnlyZip), "caller's archive");

    // A success empties the text again.
    EXPECT_EQ(Convert(ConvertArgs(valid, "R", Out().string())), ConvertSuccess);
    // The last row of the table left the text about the missing extra file, so an empty string
    // here shows that the successful call cleared it.
    EXPECT_EQ(LastError(), "");
}

TEST_F(FailureText, ArgumentsRefusedBeforeAnythingIsTouchedSayWhich) {
    // 0xD800 is a high surrogate with no low one after it, which UTF-8 arguments could not
    // express. The test therefore passes UTF-16 directly through ConvertU16.
    const char16_t badName[] = {u'R', 0xD800, 0};
    const std::u16string input = tabulon_test::ToU16(WriteReport("r.html", kValid));
    const std::u16string output = tabulon_test::ToU16(Out().string());
    EXPECT_EQ(
        ConvertU16(input.c_str(), badName, output.c_str(), 1 << 20, 10, false, nullptr, 0, nullptr),
        ConvertOutputError);
    EXPECT_EQ(LastError(), "the report name is not well-formed UTF-16");
    // The three strings are valid this time, so the null array with a count of 2 is the only thing
    // left to refuse.
    EXPECT_EQ(
        ConvertU16(input.c_str(), u"R", output.c_str(), 1 << 20, 10, false, nullptr, 2, nullptr),
        ConvertOutputError);
    EXPECT_EQ(LastError(), "no array of extra files for a count above 0");
}

// Offsets are 32 bits wide; the refusal says so rather than blaming the table.
TEST_F(FailureText, AReportOver4GiBSaysSo) {
    const std::string input = WriteReport("huge.html", kValid);
    std::error_code ec;
    // Grows the valid report to 4294967306 bytes, 10 more than 32 bits can count, so a size cut to
    // 32 bits would read as 10. The table at the front stays intact, which leaves the size as the
    // reason to refuse. The error_code overload turns a file system that cannot do this into a
    // skip instead of an exception.
    fs::resize_file(input, (std::uintmax_t{1} << 32) + 10, ec);
    if (ec) {
        GTEST_SKIP() << "cannot make a sparse file of 4 GiB: " << ec.message();
    }
    EXPECT_EQ(Convert(ConvertArgs(input, "R", Out().string())), ConvertInputError);
    EXPECT_EQ(LastError(), "the report is larger than 4 GiB");
}

// Each thread keeps the text of its own last call.
TEST_F(FailureText, EachThreadReadsItsOwnLastCall) {
    const std::string valid = WriteReport("valid.html", kValid);
    const std::string missing = (In() / "none.html").string();
    EXPECT_EQ(Convert(ConvertArgs(missing, "R", Out().string())), ConvertInputError);
    const std::string mine = LastError();
    EXPECT_TRUE(StartsWith(mine, "opening the report")) << mine;
    std::string theirsBefore;
    std::string theirsAfter;
    // The new thread reads its text before it converts anything and must find it empty, although
    // the main thread has just failed. Joining at once makes both strings readable here without a
    // lock, and puts the last comparison with mine after the other thread's failure.
    std::thread([&] {
        theirsBefore = LastError();
        EXPECT_EQ(Convert(ConvertArgs(valid, "R", (Out() / "missing").string())),
                  ConvertOutputError);
        theirsAfter = LastError();
    }).join();
    EXPECT_EQ(theirsBefore, "");
    EXPECT_TRUE(StartsWith(theirsAfter, "moving the pages to")) << theirsAfter;
    EXPECT_EQ(LastError(), mine);
}

#if !defined(_WIN32)
// A full file system where the pages are written: the temporary directory in
// directory mode, the destination in zip mode (which stages nothing). The
// page that met it (zip mode: the page, or the archive when the compressed
// pages reached the disk only as it was finished), the path and the
// system's reason.
TEST_F(FailureText, AFullFileSystemNamesThePageAndTheReason) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "not root: no tmpfs can be mounted to run full";
    }
    tabulon_test::TmpfsMount tiny(Root(), "tiny-fs", "16k");
    if (!tiny.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << tiny.Error() << ")";
    }
    const fs::path full = tiny.Path() / "full";
    fs::create_directory(full);
    // Pages that compress poorly, so that the archive outgrows the disk.
    std::string report =
        "<html><body>\n<table id=\"maintable\">\n<tbody>\n"
        "<tr><td class=\"columnHeading\">H</td></tr>\n";
    uint32_t noise = 12345;
    // 400 groups of 200 letters make 80,000 letters. A random choice among 26 carries about 4.7
    // bits, so even well compressed they need some 47,000 bytes, far above the 16 KiB of the
    // tmpfs.
    for (int group = 0; group < 400; ++group) {
        report += "<tr><td rowspan=\"1\">";
        for (int i = 0; i < 200; ++i) {
            // Unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same report on
            // every run. The letter comes from the upper half because the low bits of such a
            // generator repeat quickly. The first step gives 3554416254; shifted right by 16 that
            // is 54236, a multiple of 26, so the first letter is 'a'.
            noise = noise * 1103515245 + 12345;
            report += static_cast<char>('a' + (noise >> 16) % 26);
        }
        report += "</td></tr>\n";
    }
    report += "</tbody>\n</table>\n</body></html>\n";
    const std::string input = WriteReport("r.html", report);
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "directory");
        // Declared inside the loop so that the override ends with the directory pass. The zip pass
        // then keeps the fixture's TMPDIR and meets the full disk only at its destination.
        std::optional<tabulon_test::ScopedEnv> tmpdir;
        if (!zip) {
            tmpdir.emplace("TMPDIR", full);
        }
        ConvertArgs args(input, "R", zip ? (full / "r.zip").string() : Out().string());
        args.zip = zip;
        // One row per page spreads the report over 400 pages, so the disk fills while pages are
        // still being written.
        args.maxRowsPerPage = 1;
        EXPECT_EQ(Convert(args), ConvertOutputError);
        const std::string text = LastError();
        const bool step =
            StartsWith(text, "writing page ") || (zip && StartsWith(text, "writing the archive "));
        EXPECT_TRUE(step && Contains(text, full.string()) &&
                    Contains(text, ": No space left on device"))
            << text;
        // Checked in both passes: leftovers of the directory pass would also take space from the
        // zip pass, which uses the same tmpfs.
        EXPECT_EQ(EntryNames(full), std::vector<std::string>{});
        ExpectNoStaging();
    }
}
#endif

}  // namespace
}  // namespace e2e
