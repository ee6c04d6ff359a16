/*
 * Tests how a page gets its path, its file name and its bytes, whether the rows come from a string
 * or straight from the report file. Each page on disk is compared with the header, rows and footer
 * joined in the test. WritePageFromSource is held to what CopyRange returns for the same range, so
 * the two ways of writing rows have to change together. The failure tests make opening, writing or
 * closing go wrong and look at the answer, the recorded pages and what is left on disk.
 */
#include "interop/page_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "html/html_source.h"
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
    // An empty path gets no separator because a leading backslash would turn a relative name into
    // one at the root. D: does get one, since D:n would mean the current directory of that drive.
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
    // Each forbidden character turns into one underscore, while #, % and & stay, as they are legal
    // in file names and the link target deals with the first two. The blank after Q1 survives
    // because the row range follows it, so it is not at the end. 4000000000 does not fit a signed
    // int and must still print unchanged. An empty name is accepted here; PrepareDirectories is
    // what refuses it.
    for (const Case& c : cases) {
        const auto name = MakePageFileName(Converter(c.name), c.first, c.last);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name->GetText(), c.expected) << c.name;
    }
}

TEST_F(PageWriterTest, PageIsHeaderRowsAndFooterByteForByteAndIsRecorded) {
    auto& converter = Converter("Sales: East");
    converter.m_pageDir = (m_out + "\\pages").c_str();
    // WritePage does not create the page directory; with a missing one it fails.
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
    // Pages are recorded in the order they were written and numbered from 1, and the path kept is
    // the full one, with the page directory in front.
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
    // The old file is longer than the new page. Without emptying it, the 5 bytes of the row would
    // be followed by 995 of the old ones.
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
    // The count goes up even though no file could be opened, so it tells how many pages were
    // tried, not how many were written.
    EXPECT_EQ(converter.GetPageCount(), 1u);

    converter.m_pageDir = m_out.c_str();
    {
        // A small page goes out in one write, which fails.
        platform::ScopedFault fault(platform::FaultOperation::kWrite, 1, ENOSPC);
        EXPECT_FALSE(WritePage(converter, converter.m_pageDir, CZtString("<tr/>"), 2, 2,
                               CZtString("<h>"), CZtString("<f>")));
    }
    EXPECT_EQ(converter.GetPageCount(), 2u);
    // The file was created before the write failed and stays behind empty. Header, rows and footer
    // go out together, so not even the header is there.
    EXPECT_EQ(ReadFile(m_dir.Path() / "out" / "R(2-2).html"), "");
    {
        // The close reports a write the system had put off and could not
        // make (as NFS or a full disk may): the page is not written.
        platform::ScopedFault fault(platform::FaultOperation::kClose, 1, EIO);
        EXPECT_FALSE(WritePage(converter, converter.m_pageDir, CZtString("<tr/>"), 3, 3,
                               CZtString("<h>"), CZtString("<f>")));
    }
    EXPECT_EQ(converter.GetPageCount(), 3u);
    // A page too large for one write fails at whichever of its writes fails.
    const CZtString rows(std::string(100000, 'r').c_str());
    // Each round needs its fault to be reached, so the page must take at least three writes. With
    // fewer, the last round would succeed and the check would fail.
    for (int nth : {1, 2, 3}) {
        platform::ScopedFault fault(platform::FaultOperation::kWrite, nth, ENOSPC);
        EXPECT_FALSE(WritePage(converter, converter.m_pageDir, rows, 4, 4, CZtString("<h>"),
                               CZtString("<f>")))
            << nth;
    }
}

// Rows taken from the report file itself make the file WritePage makes from
// the string CopyRange fills: also past a zero byte, which ends that string,
// and over a range longer than any buffer on the way.
TEST_F(PageWriterTest, RowsFromTheSourceMakeThePageTheCopiedStringMakes) {
    auto& converter = Converter("R");
    converter.m_pageDir = m_out.c_str();
    const std::string plain = "<tr><td rowspan=\"1\">\xE9\r\n</td></tr>\n";
    std::string report;
    while (report.size() < 1300000) {  // past the size from which the kernel copies
        report += plain;
    }
    // This is the start of the line that holds the zero byte, not the zero itself, which stands
    // five bytes on, after <tr>a.
    const unsigned zeroAt = static_cast<unsigned>(report.size());
    // The length 13 is given because a string built from the literal alone would stop at the zero
    // byte.
    report += std::string("<tr>a\0b</tr>\n", 13) + plain;
    const fs::path input = m_dir.Path() / "report.html";
    WriteFile(input, report);
    CZtFileHtmlSource source(CZtString(input.string().c_str()));
    ASSERT_EQ(source.GetSize(), report.size());
    // Both ends of a range count, so the last byte asked about here is the one just before that
    // line.
    EXPECT_TRUE(source.IsZeroFree(0, zeroAt - 1));
    EXPECT_FALSE(source.IsZeroFree(0, zeroAt + 5));
    EXPECT_FALSE(source.IsZeroFree(zeroAt + 7, zeroAt + 9));  // nothing after a zero is known

    const CZtString header("<h>\n");
    const CZtString footer("</f>\n");
    const struct {
        unsigned from;
        unsigned to;
    } ranges[] = {
        {0, zeroAt - 1},                      // the kernel copy
        {5, 5},                               // one byte
        {0, zeroAt + 9},                      // cut at the zero byte
        {zeroAt + 10, source.GetSize() - 1},  // after it, to the last byte
    };
    unsigned row = 0;
    // Ends are inclusive: from 5 to 5 is one byte. The third range reaches past the zero at zeroAt
    // + 5, so the copied string, and with it the rows in the page, stop after zeroAt + 5 bytes.
    // The last range begins behind the zero and runs to the end of the report untouched by it.
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.from);
        ++row;
        CZtString rows;
        ASSERT_TRUE(source.CopyRange(range.from, range.to, rows));
        // Built from pointer and length, so the comparison covers exactly what CopyRange
        // delivered.
        const std::string expected =
            "<h>\n" + std::string(rows.GetText(), rows.GetLength()) + "</f>\n";
        uint32_t length = 0;
        ASSERT_TRUE(WritePageFromSource(converter, converter.m_pageDir, source, range.from,
                                        range.to, row, row, header, footer, length));
        // The length handed back is that of the rows as written, cut at a zero byte if there is
        // one, without header and footer.
        EXPECT_EQ(length, rows.GetLength());
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both pages on a mismatch, and the
        // first is over a megabyte.
        EXPECT_TRUE(ReadFile(m_dir.Path() / "out" /
                             ("R(" + std::to_string(row) + "-" + std::to_string(row) + ").html")) ==
                    expected);
    }
    uint32_t length = 0;
    // A range that ends before it starts is refused and not treated as empty.
    EXPECT_FALSE(WritePageFromSource(converter, converter.m_pageDir, source, 4, 3, 9, 9, header,
                                     footer, length));
    // The end is inclusive, so GetSize() is already one past the last byte. For a report of 100
    // bytes the highest valid end is 99.
    EXPECT_FALSE(WritePageFromSource(converter, converter.m_pageDir, source, 0, source.GetSize(), 9,
                                     9, header, footer, length));
}

TEST_F(PageWriterTest, AFailedCopyOfTheRowsFromTheSourceAnswersFalse) {
    auto& converter = Converter("R");
    converter.m_pageDir = m_out.c_str();
    const fs::path input = m_dir.Path() / "report.html";
    WriteFile(input, std::string(1200000, 'x'));
    CZtFileHtmlSource source(CZtString(input.string().c_str()));
    ASSERT_TRUE(source.IsZeroFree(0, 1199999));
    uint32_t length = 7;
    {
        // Header, then the rows: the copy is the second write.
        platform::ScopedFault fault(platform::FaultOperation::kWrite, 2, ENOSPC);
        EXPECT_FALSE(WritePageFromSource(converter, converter.m_pageDir, source, 0, 1199999, 1, 1,
                                         CZtString("<h>"), CZtString("<f>"), length));
    }
    EXPECT_EQ(converter.GetPageCount(), 1u);
    // Unlike a small page from WritePage, the header goes out in a write of its own. It is
    // therefore on disk when the rows fail, and the footer is not attempted after them.
    EXPECT_EQ(ReadFile(m_dir.Path() / "out" / "R(1-1).html"), "<h>");
}

}  // namespace
}  // namespace tabulon_test
