// What no report may make the reading do: pass a line its positions cannot
// address as if it were empty (a line of 2 GiB or more is an input error, for
// both readings), or read more than a few times the report's bytes (a zero
// byte that stops the line cut early once made every later search read the
// rest of the file again, line after line).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "interop/conversion_driver.h"
#include "interop/conversion_fixture.h"
#include "interop/failure_text.h"
#include "interop/report_reading.h"
#include "interop/report_scanner.h"

namespace tabulon_test {
namespace {

using tabulon::interop::ReportReading;

class ReadingLimits : public ConversionTest {
  protected:
    void TearDown() override {
        SetReferenceReading(false);
        ConversionTest::TearDown();
    }
};

std::string Utf8(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        out += static_cast<char>(*text < 0x80 ? *text : '?');
    }
    return out;
}

// A row that closes and the next that opens on one line of 2 GiB and more:
// both readings refuse the report and say why.
TEST_F(ReadingLimits, ALineOfTwoGibibytesIsAnInputError) {
    constexpr uint64_t kFiller = uint64_t{1} << 31;
    std::error_code error;
    const auto space = std::filesystem::space(m_dir.Path(), error);
    if (error || space.available < kFiller + (256u << 20)) {
        GTEST_SKIP() << "needs " << (kFiller >> 20) << " MiB of free space";
    }
    const std::string report = Path("long-line.html");
    {
        std::ofstream out(report, std::ios::binary);
        out << kReportHead << RowGroup(1) << "\n<tr><td rowspan=\"1\">a</td>";
        const std::string block(1u << 20, 'x');
        for (uint64_t written = 0; written < kFiller; written += block.size()) {
            out << block;
        }
        out << "</tr><tr><td rowspan=\"1\">b</td></tr>\n" << kReportTail;
        ASSERT_TRUE(out.good());
    }
    for (const bool reference : {true, false}) {
        SCOPED_TRACE(reference ? "reference" : "block scanner");
        SetReferenceReading(reference);
        EXPECT_EQ(Convert(report, "R", 1 << 20, 1000), ConvertInputError);
        EXPECT_EQ(Utf8(tabulon::interop::GetLastConversionError()), kLineTooLong);
        EXPECT_TRUE(Entries(OutputDir()).empty());
    }
}

// 160,000 rows, then a zero byte at the start of every 255-byte chunk of a
// line: the line cut (and so the scan) ends there, with the table body's
// closing tag behind it. Both readings give the same answer, and neither
// reads more than a few times the report to give it.
TEST_F(ReadingLimits, AScanThatEndsEarlyReadsTheReportAFewTimesAtMost) {
    std::string text = kReportHead;
    for (int k = 1; k <= 160000; ++k) {
        text += RowGroup(k) + "\n";
    }
    std::string stopper;
    for (int chunk = 0; chunk < 4; ++chunk) {
        std::string piece = std::string(1, '\0') + kReportTail;
        piece.resize(255, ' ');
        stopper += piece;
    }
    text += stopper;
    const std::string path = Path("stopped.html");
    WriteFile(path, text);
    std::string answers[2];
    for (const bool reference : {true, false}) {
        SCOPED_TRACE(reference ? "reference" : "block scanner");
        std::unique_ptr<ReportReading> reading = reference
                                                     ? OpenReferenceReading(CZtString(path.c_str()))
                                                     : OpenBlockReading(CZtString(path.c_str()));
        CZtString header;
        CZtString footer;
        const char* missing = nullptr;
        const bool captured = reading->Capture(header, footer, &missing);
        answers[reference ? 0 : 1] = std::to_string(captured) + (missing ? missing : "");
        EXPECT_FALSE(captured);
        EXPECT_STREQ(missing, kTableBodyUnclosed);
        EXPECT_LE(reading->BytesRead(), 4 * text.size()) << reading->BytesRead();
    }
    EXPECT_EQ(answers[0], answers[1]);
}

}  // namespace
}  // namespace tabulon_test
