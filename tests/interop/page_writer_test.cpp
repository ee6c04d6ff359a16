#include "interop/page_writer.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "interop/writer_fixture.h"
#include "platform/fault_injection.h"

namespace tabulon_test {
namespace {

TEST(AppendWithSeparator, AddsABackslashUnlessThePathIsEmptyOrEndsInASeparator) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"", "n"},
        {"D", "D\\n"},
        {".", ".\\n"},
        {"\\", "\\n"},
        {"/", "/n"},
        {"D:", "D:\\n"},
        {"D:\\out", "D:\\out\\n"},
        {"D:\\out\\", "D:\\out\\n"},
        {"/tmp/x/", "/tmp/x/n"},
    };
    for (const Case& c : cases) {
        CZtString path(c.path);
        AppendWithSeparator(path, CZtString("n"));
        EXPECT_STREQ(path.GetText(), c.expected) << c.path;
    }
}

using PageWriterTest = WriterTest;

TEST_F(PageWriterTest, PageNamesComeFromTheSanitisedReportNameAndRowRange) {
    struct Case {
        const char* name;
        unsigned first;
        unsigned last;
        const char* expected;
    } cases[] = {
        {"Results: Q1", 1, 25, "Results_ Q1(1-25).html"},
        {"Q1", 1, 1, "Q1(1-1).html"},
        {":;*?+|<>/\\\"", 3, 4, "___________(3-4).html"},
        // Trimming applies to the whole name: only the leading blanks go.
        {"  Q1 ", 7, 9, "Q1 (7-9).html"},
        {"a#b%c & <d>", 10, 4000000000u, "a#b%c & _d_(10-4000000000).html"},
        {"Überblick", 2, 3, "Überblick(2-3).html"},
        {"", 1, 2, "(1-2).html"},
    };
    for (const Case& c : cases) {
        const auto name = MakePageFileName(Converter(c.name), c.first, c.last);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name->GetText(), c.expected) << c.name;
    }
}

TEST_F(PageWriterTest, PageIsHeaderRowsAndFooterByteForByteAndIsRecorded) {
    auto& converter = Converter("Sales: East");
    converter.m_pageDir = (m_out + "\\pages").c_str();
    fs::create_directories(m_dir.Path() / "out" / "pages");
    // Bytes a text editor would touch: CR LF, a NUL-free control, non-ASCII.
    const std::string header = "<html>\r\n<table id=\"maintable\"><tr>\x01\xC3\xA9</tr>";
    const std::string rows1 = "<tr><td rowspan=\"2\">a</td></tr>\r\n<tr><td>b</td></tr>";
    const std::string rows2 = "<tr><td>c</td></tr>";
    const std::string footer = "</tbody></table>\n</html>\n";

    ASSERT_TRUE(WritePage(converter, converter.m_pageDir, CZtString(rows1.c_str()), 1, 2,
                          CZtString(header.c_str()), CZtString(footer.c_str())));
    ASSERT_TRUE(WritePage(converter, converter.m_pageDir, CZtString(rows2.c_str()), 3, 3,
                          CZtString(header.c_str()), CZtString(footer.c_str())));

    const fs::path dir = m_dir.Path() / "out" / "pages";
    EXPECT_EQ(ReadFile(dir / "Sales_ East(1-2).html"), header + rows1 + footer);
    EXPECT_EQ(ReadFile(dir / "Sales_ East(3-3).html"), header + rows2 + footer);
    ASSERT_EQ(converter.GetPageCount(), 2u);
    EXPECT_EQ(converter.GetPage(1).firstRow, 1u);
    EXPECT_EQ(converter.GetPage(1).lastRow, 2u);
    EXPECT_EQ(std::string(converter.GetPage(1).pagePath->GetText()),
              m_out + "\\pages\\Sales_ East(1-2).html");
    EXPECT_EQ(converter.GetPage(2).firstRow, 3u);
    EXPECT_EQ(std::string(converter.GetPage(2).pagePath->GetText()),
              m_out + "\\pages\\Sales_ East(3-3).html");
}

TEST_F(PageWriterTest, AnExistingFileIsEmptiedAndEmptyPiecesWriteNothing) {
    auto& converter = Converter("R");
    converter.m_pageDir = m_out.c_str();
    WriteFile(m_dir.Path() / "out" / "R(1-1).html", std::string(1000, 'x'));
    ASSERT_TRUE(WritePage(converter, converter.m_pageDir, CZtString("<tr/>"), 1, 1, CZtString(),
                          CZtString()));
    EXPECT_EQ(ReadFile(m_dir.Path() / "out" / "R(1-1).html"), "<tr/>");
}

TEST_F(PageWriterTest, FailuresAnswerFalseButTheEntryIsRecorded) {
    auto& converter = Converter("R");
    converter.m_pageDir = (m_out + "\\missing").c_str();
    EXPECT_FALSE(WritePage(converter, converter.m_pageDir, CZtString("<tr/>"), 1, 1,
                           CZtString("<h>"), CZtString("<f>")));
    EXPECT_EQ(converter.GetPageCount(), 1u);

    converter.m_pageDir = m_out.c_str();
    {
        // The second of the three writes (the rows) fails.
        platform::ScopedFault fault(platform::FaultOperation::kWrite, 2, ENOSPC);
        EXPECT_FALSE(WritePage(converter, converter.m_pageDir, CZtString("<tr/>"), 2, 2,
                               CZtString("<h>"), CZtString("<f>")));
    }
    EXPECT_EQ(converter.GetPageCount(), 2u);
    EXPECT_EQ(ReadFile(m_dir.Path() / "out" / "R(2-2).html"), "<h>");
}

}  // namespace
}  // namespace tabulon_test
