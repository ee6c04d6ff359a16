// Failed conversions: result 1 for input that is not a matrix report,
// result 2 for output that cannot be made; either way nothing is delivered,
// no staging directory stays behind, and every extra file is given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "conversion_env.h"
#include "report_fixture.h"

namespace e2e {
namespace {

// The tests keep their state in locals, so this adds nothing to ConversionTest; the separate type
// only gives them a suite name of their own.
class Failures : public ConversionTest {};

// The smallest report these tests use: one heading row, then one group with rowspan 1. Each piece
// the cases hand to Variant occurs exactly once here; a second occurrence would be left standing,
// since only the first is replaced.
const char kValid[] =
    "<html><body>\n"
    "<table id=\"maintable\">\n"
    "<tbody>\n"
    "<tr><td class=\"columnHeading\">H</td></tr>\n"
    "<tr><td rowspan=\"1\">a</td></tr>\n"
    "</tbody>\n"
    "</table>\n"
    "</body></html>\n";

// `base` (normally kValid) with one piece replaced.
std::string Variant(const std::string& piece, const std::string& by,
                    const std::string& base = kValid) {
    std::string s = base;
    const size_t at = s.find(piece);
    // A piece that is not found is recorded as a failure without ending the test, and the base
    // comes back unchanged. This keeps a mistyped piece from passing as a real variant.
    EXPECT_NE(at, std::string::npos) << piece;
    return at == std::string::npos ? s : s.replace(at, piece.size(), by);
}

TEST_F(Failures, InputThatIsNotAMatrixReportGivesResult1AndWritesNothing) {
    struct Case {
        const char* what;
        std::string report;
        int expected;
    };
    // The first row is the control: it must convert, so each later result 1 comes from the change
    // made to the report and not from the setup. "No table body" needs two nested Variant calls,
    // the inner one dropping the opening tag and the outer one the closing tag.
    const Case cases[] = {
        {"the valid report itself", kValid, ConvertSuccess},
        {"no table with id maintable", Variant("id=\"maintable\"", "id=\"other\""), 1},
        {"id in other letter case", Variant("id=\"maintable\"", "id=\"MainTable\""), 1},
        {"maintable only as a class", Variant("id=\"maintable\"", "class=\"maintable\""), 1},
        {"heading class in other case", Variant("\"columnHeading\"", "\"columnheading\""), 1},
        {"heading class with more names", Variant("\"columnHeading\"", "\"columnHeading wide\""),
         1},
        {"heading row of th cells only",
         Variant("<td class=\"columnHeading\">H</td>", "<th class=\"columnHeading\">H</th>"), 1},
        {"no table body", Variant("</tbody>\n", "", Variant("<tbody>\n", "")), 1},
        {"no row group after the heading", Variant("<tr><td rowspan=\"1\">a</td></tr>\n", ""), 1},
        {"first group without rowspan", Variant(" rowspan=\"1\"", ""), 1},
        {"rowspan 0", Variant("rowspan=\"1\"", "rowspan=\"0\""), 1},
        {"rowspan empty", Variant("rowspan=\"1\"", "rowspan=\"\""), 1},
        {"rowspan negative", Variant("rowspan=\"1\"", "rowspan=\"-2\""), 1},
        {"rowspan not a number", Variant("rowspan=\"1\"", "rowspan=\"x1\""), 1},
        {"empty file", "", 1},
    };
    // Numbers the cases so that each has its own files: case 1 reads 1.html and writes to 1d in
    // directory mode and to 1z in zip mode.
    int n = 0;
    for (const Case& c : cases) {
        const std::string input = WriteReport(std::to_string(++n) + ".html", c.report);
        for (bool zip : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (zip ? ", zip" : ", directory"));
            const fs::path out = Out() / (std::to_string(n) + (zip ? "z" : "d"));
            // Each run gets a fresh directory because the control case leaves its result behind,
            // which would upset the empty-listing check of a run sharing the directory.
            fs::create_directory(out);
            ConvertArgs args(input, "R", out.string());
            args.zip = zip;
            // In zip mode the output argument names the archive itself, not the directory that
            // holds it.
            if (zip) {
                args.output = (out / "r.zip").string();
            }
            EXPECT_EQ(Convert(args), c.expected);
            if (c.expected != ConvertSuccess) {
                EXPECT_EQ(EntryNames(out), std::vector<std::string>{});
            }
            ExpectNoStaging();
        }
    }
}

TEST_F(Failures, UnreadableInputPathsGiveResult1) {
    // No path at all, an empty path, a path to nothing, and a directory where a file is expected.
    const std::optional<std::string> inputs[] = {std::nullopt, "", (In() / "missing.html").string(),
                                                 In().string()};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.value_or("(null)"));
        ConvertArgs args(input, "R", Out().string());
        EXPECT_EQ(Convert(args), ConvertInputError);
        EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{});
        ExpectNoStaging();
    }
}

TEST_F(Failures, OutputThatCannotBeMadeGivesResult2AndDeliversNothing) {
    const std::string input = WriteReport("r.html", kValid);
    // This file has two uses: one case passes it as the output directory, and every case checks
    // that its name and its content survive the failed run.
    const fs::path file = Out() / "plain-file";
    tabulon_test::WriteFile(file, "x");
    // In name and output, and in each entry of extras, nullopt is the null case, kept apart from
    // an empty string.
    struct Case {
        const char* what;
        std::optional<std::string> name;
        bool zip;
        std::optional<std::string> output;
        std::vector<std::optional<std::string>> extras;
    };
    const std::string dir = Out().string();
    const std::string zip = (Out() / "r.zip").string();
    // For the long name, a page file named in the pattern N(1-2).html adds ten characters to the
    // 250, giving 260, which is over the limit of 255.
    const Case cases[] = {
        {"null name", std::nullopt, false, dir, {}},
        {"null name, zip", std::nullopt, true, zip, {}},
        {"empty name", "", false, dir, {}},
        {"name of white space only", " \t ", true, zip, {}},
        // The page directory's name fits NAME_MAX (255), the page files' do not.
        // (Zip mode makes no page files: entry names have no such bound.)
        {"page files cannot be created", std::string(250, 'n'), false, dir, {}},
        {"output directory missing", "R", false, (Out() / "missing").string(), {}},
        {"output directory is a file", "R", false, file.string(), {}},
        {"archive in a missing directory", "R", true, (Out() / "missing" / "r.zip").string(), {}},
        {"archive path is a directory", "R", true, dir, {}},
        {"archive path null", "R", true, std::nullopt, {}},
        {"extra file missing", "R", false, dir, {(In() / "missing.css").string()}},
        {"extra file missing, zip", "R", true, zip, {(In() / "missing.css").string()}},
        {"extra file null", "R", false, dir, {std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConvertArgs args(input, c.name, c.output);
        args.zip = c.zip;
        args.extras = c.extras;
        EXPECT_EQ(Convert(args), ConvertOutputError);
        EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{"plain-file"});
        EXPECT_EQ(tabulon_test::ReadFile(file), "x");
        ExpectNoStaging();
    }
    // Zip mode makes no page files: a name too long for one is only an entry
    // name there, and the conversion goes through.
    ConvertArgs longName(input, std::string(250, 'n'), zip);
    // This run has to follow the loop: its success leaves r.zip in Out(), where the loop accepts
    // nothing but plain-file.
    longName.zip = true;
    EXPECT_EQ(Convert(longName), ConvertSuccess);
    ExpectNoStaging();
}

TEST_F(Failures, ExtraFilesMovedBeforeAFailureAreGivenBack) {
    const ReportPieces report = MakeSalesReport();
    const std::string input = WriteReport("r.html", report.Text());
    // Two directories, so that two different extra files can share the base name x.css.
    const fs::path a = In() / "a";
    const fs::path b = In() / "b";
    // Never created, so a conversion sent here fails over its output even when its extra files are
    // in order.
    const fs::path missingDir = Out() / "missing";
    struct Extra {
        fs::path path;
        const char* bytes;  // null: the file does not exist
    };
    struct Case {
        const char* what;
        bool zip;
        fs::path output;
        std::vector<Extra> extras;
    };
    // The three cases that write to Out() have a usable destination, so their failure must come
    // from the extra files: one missing, or the same file listed twice. The other four have good
    // extra files and fail because of missingDir.
    const Case cases[] = {
        {"directory delivery fails",
         false,
         missingDir,
         {{a / "logo.png", "png"}, {a / "style.css", "css"}}},
        {"archive cannot be created",
         true,
         missingDir / "r.zip",
         {{a / "logo.png", "png"}, {a / "style.css", "css"}}},
        {"the second of three is missing",
         false,
         Out(),
         {{a / "logo.png", "png"}, {a / "gone.css", nullptr}, {a / "style.css", "css"}}},
        {"one path given twice", false, Out(), {{a / "logo.png", "png"}, {a / "logo.png", "png"}}},
        {"one file under two spellings",
         false,
         Out(),
         {{a / "logo.png", "png"}, {a / "." / "logo.png", "png"}}},
        {"two files of one base name, then delivery fails",
         false,
         missingDir,
         {{a / "x.css", "first"}, {b / "x.css", "second"}}},
        {"a file named like a page, then delivery fails",
         false,
         missingDir,
         {{a / "N(1-2).html", "mine"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, because the end of the loop removes both directories with
        // whatever the case left in them.
        fs::create_directories(a);
        fs::create_directories(b);
        ConvertArgs args(input, "N", c.output.string());
        args.zip = c.zip;
        // Two rows a page and the report name N give a first page called N(1-2).html, the very
        // name the last case uses for its extra file.
        args.maxRowsPerPage = 2;
        for (const Extra& e : c.extras) {
            if (e.bytes != nullptr) {
                tabulon_test::WriteFile(e.path, e.bytes);
            }
            // The path is passed on even when no file was written for it; that is how gone.css
            // comes to be missing.
            args.extras.push_back(e.path.string());
        }
        EXPECT_EQ(Convert(args), ConvertOutputError);
        // Content is compared as well as presence, so two files both called x.css cannot come back
        // swapped.
        for (const Extra& e : c.extras) {
            if (e.bytes != nullptr) {
                EXPECT_EQ(tabulon_test::ReadFile(e.path), e.bytes) << e.path << " not given back";
            } else {
                EXPECT_FALSE(fs::exists(e.path));
            }
        }
        EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{});
        ExpectNoStaging();
        fs::remove_all(a);
        fs::remove_all(b);
    }
}

// Bytes this process has read through read() so far (Linux task I/O
// accounting), or -1 where /proc does not say.
long long BytesReadSoFar() {
    // The file holds pairs of a name with a colon and a number, which the loop reads one at a
    // time. If it cannot be opened, the first extraction fails and the answer is -1.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value;
    while (io >> key >> value) {
        // This counter includes reads answered from the page cache, so a report that was only just
        // written would still show up in it.
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

// Offsets are 32 bits wide, so a report of 4 GiB or more is refused at once,
// before it is read and before anything is made. The files are sparse: a
// valid report, then a hole.
TEST_F(Failures, AReportOf4GiBOrMoreGivesResult1AtOnce) {
    // Cut down to 32 bits, these sizes would become 0 and 4097. The second would look like an
    // ordinary small report, longer than kValid, so it catches a size check made after narrowing.
    const std::uintmax_t sizes[] = {std::uintmax_t{1} << 32, (std::uintmax_t{1} << 32) + 4097};
    for (const std::uintmax_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string input = WriteReport("huge.html", kValid);
        std::error_code ec;
        // Growing the file leaves the added part as a hole where the file system supports it. The
        // error_code form lets a refusal end in a skip rather than an exception.
        fs::resize_file(input, size, ec);
        if (ec) {
            GTEST_SKIP() << "cannot make a sparse file of " << size << " bytes: " << ec.message();
        }
        for (bool zip : {false, true}) {
            SCOPED_TRACE(zip ? "zip" : "directory");
            ConvertArgs args(input, "R", Out().string());
            args.zip = zip;
            if (zip) {
                args.output = (Out() / "r.zip").string();
            }
            const long long before = BytesReadSoFar();
            EXPECT_EQ(Convert(args), ConvertInputError);
            const long long after = BytesReadSoFar();
            // Without the counter both values are -1 and only the result and the empty output are
            // checked.
            if (before >= 0 && after >= 0) {
                // The bound of 1 MiB leaves room for incidental reads, such as those of the
                // counter itself, yet is 4096 times smaller than the smaller report.
                EXPECT_LT(after - before, 1 << 20) << "the report was read";
            }
            EXPECT_EQ(EntryNames(Out()), std::vector<std::string>{});
            ExpectNoStaging();
        }
        fs::remove(input);
    }
}

}  // namespace
}  // namespace e2e
