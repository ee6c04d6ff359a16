/*
 * Checks the index page that WriteIndex builds from the pages recorded on a converter, and the
 * link targets inside it. Staged sets the two directories by hand, AddPage writes real pages so
 * that the converter records them, and index.html is then compared whole with the text Index
 * composes. MakeLinkTarget is also tried alone, on pairs of page path and staging directory.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "interop/page_writer.h"
#include "interop/writer_fixture.h"
#include "platform/fault_injection.h"

namespace tabulon_test {
namespace {

const std::string kTop =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
    "<html>\n"
    "<meta http-equiv=\"Content-type\" content=\"text/html;charset=UTF-8\" />\n"
    "<head>\n"
    "<title>\n";

std::string Index(const std::string& name, const std::string& links) {
    return kTop + name + "</title>\n</head>\n<body>\n<h1>\n" + name + " Conversion Index</h1>\n" +
           links + "</body>\n</html>\n";
}

class IndexWriterTest : public WriterTest {
  protected:
    // A staging directory in the form PrepareDirectories leaves it.
    CZtMatrixReportConverter& Staged(const std::string& name) {
        auto& converter = Converter(name);
        // The backslash at the end is part of the prefix that is taken off each page path, so a
        // link begins with the page directory's name and not with a separator.
        converter.m_stagingDir = (m_staging + "\\").c_str();
        converter.m_pageDir = converter.m_stagingDir;
        AppendWithSeparator(converter.m_pageDir, CZtString(name.c_str()));
        return converter;
    }
    void AddPage(CZtMatrixReportConverter& converter, unsigned first, unsigned last) {
        fs::create_directories(PosixPath(converter.m_pageDir));
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on and
        // fails again at the text comparison.
        ASSERT_TRUE(WritePage(converter, converter.m_pageDir, CZtString("<tr/>"), first, last,
                              CZtString(), CZtString()));
    }
    std::string IndexText() const { return ReadFile(m_dir.Path() / "tmp" / "index.html"); }
};

TEST_F(IndexWriterTest, NoPagesGiveOnlyTheHeading) {
    ASSERT_TRUE(WriteIndex(Staged("Q1 Results")));
    EXPECT_EQ(IndexText(), Index("Q1 Results", ""));
}

TEST_F(IndexWriterTest, ThreePagesGiveThreeLinksEachFollowedByABreakLine) {
    auto& converter = Staged("Q1 Results");
    AddPage(converter, 1, 10);
    AddPage(converter, 11, 20);
    AddPage(converter, 21, 23);
    ASSERT_TRUE(WriteIndex(converter));
    EXPECT_EQ(IndexText(),
              Index("Q1 Results",
                    "<a href=\"Q1 Results\\Q1 Results(1-10).html\">Rows 1-10</a>\n<br/>\n"
                    "<a href=\"Q1 Results\\Q1 Results(11-20).html\">Rows 11-20</a>\n<br/>\n"
                    "<a href=\"Q1 Results\\Q1 Results(21-23).html\">Rows 21-23</a>\n<br/>\n"));
}

TEST_F(IndexWriterTest, LinkTargetsEscapePercentAndHashWhileTitleAndHeadingKeepTheName) {
    // The page directory and file names are the sanitised name; the text
    // itself goes into title and heading without any escaping.
    const std::string name = "Sales #3 <100%> & co";
    auto& converter = Staged(name);
    // Staged has appended the raw name, so the page directory is built again from the staging
    // directory.
    converter.m_pageDir = converter.m_stagingDir;
    AppendWithSeparator(converter.m_pageDir, CZtString("Sales #3 _100%_ & co"));
    AddPage(converter, 1, 1);
    ASSERT_TRUE(WriteIndex(converter));
    EXPECT_EQ(IndexText(),
              Index(name,
                    "<a href=\"Sales %233 _100%25_ & co\\Sales %233 _100%25_ & co(1-1).html\">"
                    "Rows 1-1</a>\n<br/>\n"));
}

TEST(MakeLinkTarget, RemovesTheStagingDirectoryAndEscapesOnlyPercentAndHash) {
    struct Case {
        const char* path;
        const char* staging;
        const char* expected;
    } cases[] = {
        {"C:\\t\\Ztf1.TMP\\N\\N(1-2).html", "C:\\t\\Ztf1.TMP\\", "N\\N(1-2).html"},
        {"S\\#%\\#%(1-1).html", "S\\", "%23%25\\%23%25(1-1).html"},
        {"S\\%23\\x", "S\\", "%2523\\x"},
        {"S\\a b&c\\<q>", "S\\", "a b&c\\<q>"},
        {"no staging here", "S\\", "no staging here"},
        {"S\\x", "", "S\\x"},
    };
    // Percent is escaped even where it already starts an escape: S\%23\x gives %2523\x, so a name
    // that really holds %23 is not read back as a hash. A path that does not begin with the
    // staging directory keeps its full length.
    for (const Case& c : cases) {
        EXPECT_STREQ(MakeLinkTarget(CZtString(c.path), CZtString(c.staging)).GetText(), c.expected)
            << c.path;
    }
}

TEST_F(IndexWriterTest, FailsWhenTheIndexCannotBeCreatedOrWrittenInFull) {
    auto& converter = Staged("R");
    // Nothing creates this directory, so the index cannot be opened. The second half goes back to
    // the real one, which leaves the write as the step that fails.
    converter.m_stagingDir = (m_staging + "\\missing\\").c_str();
    EXPECT_FALSE(WriteIndex(converter));

    converter.m_stagingDir = (m_staging + "\\").c_str();
    platform::ScopedFault fault(platform::FaultOperation::kWrite, 1, ENOSPC);
    EXPECT_FALSE(WriteIndex(converter));
}

}  // namespace
}  // namespace tabulon_test
