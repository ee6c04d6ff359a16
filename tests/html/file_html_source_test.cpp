// The file source: its line table against ReadLine's, the offset arithmetic,
// byte ranges, raw line bytes and the line cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "html/html_source.h"
#include "source_fixture.h"

namespace tabulon_test {
namespace {

using tabulon::html::LineEntry;

// Bytes that steer the line cut: line ends, NULs that hide the rest of their
// chunk, and non-UTF-8 bytes that ReadLine re-encodes.
std::string RandomReport(std::mt19937& random, size_t size, int lineEndPercent) {
    static const char kOther[] = {'a', '<', '>', ' ', '\xE9', '\x93', 'b', '/'};
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> other(0, sizeof kOther - 1);
    std::string bytes;
    while (bytes.size() < size) {
        const int roll = percent(random);
        if (roll < lineEndPercent) {
            static const char* const kEnds[] = {"\n", "\r\n", "\r"};
            bytes += kEnds[percent(random) % 3];
        } else if (roll == 99) {
            bytes += '\0';
        } else {
            bytes += kOther[other(random)];
        }
    }
    return bytes;
}

// Lines whose ends fall on the edges of 255-byte chunks, counted from each
// line's start: a CR as the chunk's last byte with and without an LF after
// it, an LF after an earlier CR in the same chunk, a NUL inside a full chunk.
std::vector<std::string> ChunkEdgeReports() {
    const std::string a254(254, 'a');
    const std::string a255(255, 'a');
    return {
        "",
        "x",
        "ab\ncd\n",
        "ab\r\ncd",
        a254 + "\r\nnext\n",
        a254 + "\rnext\n",
        a254 + "\r",
        a255 + "\n" + a255 + a255 + "\r\n",
        "a\rb\nc\rd",
        "a\r" + a254 + "\n",
        std::string(600, 'z') + "\n",
        "ab\0cd\n" + a255 + "tail\n",
        "ab" + std::string(1, '\0') + a255 + "\nrest",
        std::string(1, '\0') + "after nul",
        std::string(1, '\0') + a255 + "x\n",
        "caf\xE9 \x93quoted\x94\r\n<td>\xE9</td>\n",
        // CRs in a long line: in the LF's own chunk (the LF wins), at the end
        // of an earlier chunk with and without an LF after it, inside one.
        std::string(300, 'a') + "\rx\n",
        a254 + "\r" + std::string(10, 'a') + "\n",
        a255 + a254 + "\r\n",
        std::string(400, 'a') + "\r" + std::string(400, 'a') + "\n",
    };
}

// The reference answer of LineOfOffset: a walk from the first entry.
int LinearLineOfOffset(const std::vector<LineEntry>& table, uint32_t size, uint32_t offset) {
    if (offset >= size) {
        return -1;
    }
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].start <= offset && offset <= table[i].end) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Everything the source answers about lines, against the reference table,
// the file's bytes and a linear offset lookup.
void ExpectAgreesWithReadLine(const std::string& bytes, const std::string& label) {
    SCOPED_TRACE(label);
    SourceFixture fixture(bytes);
    CZtFileHtmlSource& source = *fixture.source;
    const std::vector<LineEntry> expected = TableByReadLine(fixture.path);
    const std::vector<LineEntry> table = TableOf(source);
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < table.size(); ++i) {
        ASSERT_TRUE(table[i] == expected[i])
            << "line " << i << ": " << table[i].start << "-" << table[i].end << " instead of "
            << expected[i].start << "-" << expected[i].end;
    }
    ASSERT_EQ(source.GetLineCount(), static_cast<int>(table.size()));
    ASSERT_EQ(source.GetSize(), bytes.size());

    for (size_t i = 0; i < table.size(); ++i) {
        int length = 0;
        const char* text = source.GetLine(static_cast<int>(i), length);
        const std::string raw = bytes.substr(table[i].start, table[i].end - table[i].start);
        ASSERT_EQ(std::string(text, static_cast<size_t>(length)), raw) << "line " << i;
        ASSERT_EQ(text[length], '\0');  // lines held in the source's own buffers
    }
    const auto size = static_cast<uint32_t>(bytes.size());
    for (uint32_t offset = 0; offset <= size + 1; ++offset) {
        const int line = source.LineOfOffset(offset);
        ASSERT_EQ(line, LinearLineOfOffset(table, size, offset)) << "offset " << offset;
        if (line >= 0) {
            ASSERT_EQ(source.OffsetInLine(line, offset),
                      static_cast<int>(offset - table[static_cast<size_t>(line)].start));
        }
    }
}

TEST(FileHtmlSource, LineTableMatchesReadLineOnChunkEdges) {
    int index = 0;
    for (const std::string& bytes : ChunkEdgeReports()) {
        ExpectAgreesWithReadLine(bytes, "case " + std::to_string(index++));
    }
}

TEST(FileHtmlSource, LineTableMatchesReadLineOnGeneratedReports) {
    std::mt19937 random(20261222);
    const int kLineEndPercents[] = {0, 1, 5, 30};
    for (int round = 0; round < 120; ++round) {
        const size_t size = std::uniform_int_distribution<size_t>(1, 3000)(random);
        const int lineEnds = kLineEndPercents[round % 4];
        ExpectAgreesWithReadLine(RandomReport(random, size, lineEnds),
                                 "round " + std::to_string(round));
    }
}

// Many windows of lines longer than a chunk that end in CR LF, with a NUL or
// a lone CR now and then: lines the table builder must leave to the chunk
// rules, one after the other.
TEST(FileHtmlSource, LongCrLfLinesOverManyWindows) {
    std::string bytes;
    for (int line = 0; bytes.size() < 600000; ++line) {
        bytes += std::string(250 + line % 300, 'r');
        if (line % 97 == 0) {
            bytes += '\0';
        } else if (line % 89 == 0) {
            bytes += '\r';
        }
        bytes += "<td>x</td>\r\n";
    }
    SourceFixture fixture(bytes);
    EXPECT_TRUE(TableOf(*fixture.source) == TableByReadLine(fixture.path));
}

// Lines longer than the read window, and many short lines across window
// edges, fetched in an order that jumps back and forth.
TEST(FileHtmlSource, LongAndShortLinesAcrossReadWindowsInAnyOrder) {
    std::mt19937 random(7);
    std::string bytes = RandomReport(random, 300000, 2);
    bytes += std::string(400000, 'L') + "\r\n";
    bytes += RandomReport(random, 200000, 10);
    {
        SourceFixture fixture(bytes);
        CZtFileHtmlSource& source = *fixture.source;
        const std::vector<LineEntry> expected = TableByReadLine(fixture.path);
        ASSERT_TRUE(TableOf(source) == expected);

        std::vector<int> order(expected.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<int>(i);
        }
        std::shuffle(order.begin(), order.end(), random);
        order.insert(order.end(), {0, 1, 0, 1, static_cast<int>(order.size()) - 1, 0});
        for (int line : order) {
            const LineEntry& entry = expected[static_cast<size_t>(line)];
            int length = 0;
            const char* text = source.GetLine(line, length);
            ASSERT_EQ(std::string(text, static_cast<size_t>(length)),
                      bytes.substr(entry.start, entry.end - entry.start))
                << "line " << line;
        }
    }
}

TEST(FileHtmlSource, OffsetsOfTwoShortLines) {
    SourceFixture fixture("ab\ncd\n");
    CZtFileHtmlSource& source = *fixture.source;
    struct Case {
        unsigned offset;
        int line;     // LineOfOffset
        int inLine0;  // OffsetInLine(0, offset)
        int inLine1;  // OffsetInLine(1, offset)
    };
    const Case cases[] = {
        {0, 0, 0, -1}, {2, 0, 2, -1},  {3, 0, 3, 0},    {4, 1, -1, 1},
        {5, 1, -1, 2}, {6, -1, -1, 3}, {7, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(source.LineOfOffset(c.offset), c.line);
        EXPECT_EQ(source.OffsetInLine(0, c.offset), c.inLine0);
        EXPECT_EQ(source.OffsetInLine(1, c.offset), c.inLine1);
    }
    EXPECT_EQ(source.OffsetInLine(-1, 0), -1);
    EXPECT_EQ(source.OffsetInLine(2, 6), -1);

    struct PositionCase {
        int line;
        unsigned position;
        bool accepted;
        unsigned offset;
    };
    const PositionCase positions[] = {
        {0, 0, true, 0}, {0, 3, true, 3},  {0, 4, true, 4},  {0, 5, false, 0},  {1, 0, true, 3},
        {1, 4, true, 7}, {1, 5, false, 0}, {2, 0, false, 0}, {-1, 0, false, 0},
    };
    for (const PositionCase& c : positions) {
        SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.position));
        unsigned offset = 99;
        EXPECT_EQ(source.OffsetOfPosition(c.line, c.position, offset), c.accepted);
        EXPECT_EQ(offset, c.offset);
    }
}

TEST(FileHtmlSource, LinesKeepTheirTerminatorsAndTheLastNeedsNone) {
    {
        SourceFixture fixture("one\r\ntwo\nthree");
        CZtFileHtmlSource& source = *fixture.source;
        const std::vector<LineEntry> expected = {{0, 5}, {5, 9}, {9, 14}};
        EXPECT_TRUE(TableOf(source) == expected);
        int length = 0;
        const char* text = source.GetLine(0, length);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "one\r\n");
        text = source.GetLine(2, length);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "three");

        // A line that does not exist: empty text, length as the caller left it.
        for (int line : {-1, 3}) {
            length = 42;
            EXPECT_STREQ(source.GetLine(line, length), "");
            EXPECT_EQ(length, 42);
        }
    }
}

// Positions are file offsets even where the report is not UTF-8: the line is
// delivered as its bytes, not as ReadLine's re-encoding of them.
TEST(FileHtmlSource, NonUtf8LinesAreDeliveredAsTheFileHoldsThem) {
    const std::string line0 = "<td>\x93quoted\x94 caf\xE9</td>\n";
    const std::string line1 = "<td>\xE9t\xE9</td>\r\n";
    SourceFixture fixture(line0 + line1);
    CZtFileHtmlSource& source = *fixture.source;

    CZtFile file{CZtString(fixture.path.c_str())};
    ASSERT_TRUE(file.OpenRead());
    CZtString reencoded;
    ASSERT_GT(file.ReadLine(reencoded), static_cast<int>(line0.size()));  // ReadLine converts

    int length = 0;
    const char* text = source.GetLine(0, length);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), line0);
    text = source.GetLine(1, length);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), line1);
    const size_t close = line1.find("</td>");
    unsigned offset = 0;
    ASSERT_TRUE(source.OffsetOfPosition(1, static_cast<unsigned>(close), offset));
    EXPECT_EQ(offset, line0.size() + close);
}

TEST(FileHtmlSource, CopyRangeTakesFileBytesUpToAZeroByte) {
    const std::string bytes = std::string("ab\r\n\xE9") + "cd" + '\0' + "ef";  // 10 bytes
    SourceFixture fixture(bytes);
    CZtFileHtmlSource& source = *fixture.source;
    struct Case {
        unsigned from;
        unsigned to;
        bool copied;
        std::string text;  // what `out` holds afterwards
    };
    const Case cases[] = {
        {0, 6, true, bytes.substr(0, 7)},
        {3, 3, true, "\n"},
        {4, 4, true, "\xE9"},
        {0, 9, true, bytes.substr(0, 7)},  // the zero byte ends the copy
        {7, 9, true, ""},
        {8, 9, true, "ef"},
        {5, 4, false, "unchanged"},
        {0, 10, false, "unchanged"},
        {10, 10, false, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        CZtString out("unchanged");
        EXPECT_EQ(source.CopyRange(c.from, c.to, out), c.copied);
        EXPECT_EQ(std::string(out.GetText(), out.GetLength()), c.text);
    }
    EXPECT_EQ(source.GetSize(), 10u);
}

// A file that shrinks under its source: what the table holds but the file no
// longer has is never handed out as if it were whole.
TEST(FileHtmlSource, AFileThatShrankIsNoLongerIntact) {
    // 4,000 lines of 100 bytes: far more than one read window holds.
    std::string bytes;
    for (int i = 0; i < 4000; ++i) {
        bytes += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
    }
    {
        SourceFixture fixture(bytes);
        CZtFileHtmlSource& source = *fixture.source;
        ASSERT_EQ(source.GetLineCount(), 4000);
        EXPECT_TRUE(source.IsIntact());
        std::filesystem::resize_file(fixture.path, 200000 + 50);
        // A range wholly before the cut still copies.
        CZtString out;
        EXPECT_TRUE(source.CopyRange(0, 99, out));
        EXPECT_FALSE(source.HasReadFailed());
        // A line beyond the cut, not read before, comes short and is recorded.
        int length = 0;
        source.GetLine(2100, length);
        EXPECT_LT(length, 100);
        EXPECT_TRUE(source.HasReadFailed());
        EXPECT_FALSE(source.IsIntact());
    }
    {
        SourceFixture fixture(bytes);
        CZtFileHtmlSource& source = *fixture.source;
        std::filesystem::resize_file(fixture.path, 200000 + 50);
        CZtString out("unchanged");
        EXPECT_FALSE(source.CopyRange(199950, 200099, out));
        EXPECT_EQ(std::string(out.GetText()), "unchanged");
        EXPECT_TRUE(source.HasReadFailed());
    }
    {
        // Cut by one byte, with every byte read already: the size tells.
        SourceFixture fixture("ab\ncd\n");
        CZtFileHtmlSource& source = *fixture.source;
        std::filesystem::resize_file(fixture.path, 5);
        EXPECT_FALSE(source.HasReadFailed());
        EXPECT_FALSE(source.IsIntact());
    }
}

TEST(FileHtmlSource, EmptyAndMissingFilesHaveNoLines) {
    SourceFixture empty("");
    TempDir dir;
    CZtFileHtmlSource missing(CZtString((dir / "absent.html").c_str()));
    for (CZtFileHtmlSource* source : {empty.source.get(), &missing}) {
        EXPECT_EQ(source->GetLineCount(), 0);
        EXPECT_EQ(source->GetSize(), 0u);
        EXPECT_EQ(source->LineOfOffset(0), -1);
        int length = 0;
        EXPECT_STREQ(source->GetLine(0, length), "");
        CZtString out("kept");
        EXPECT_FALSE(source->CopyRange(0, 0, out));
        EXPECT_STREQ(out.GetText(), "kept");
    }
    EXPECT_GT(missing.GetFile().m_errorText.GetLength(), 0u);
}

// Read through a buffer, the same line asked for again, also alternating with
// a second one, comes from memory: a change of the file after the first read
// does not show.
// A line outside everything read so far is read from the file.
TEST(FileHtmlSource, RepeatedLinesComeFromMemory) {
    const std::string head = "<tr>first</tr>\n<td>second</td>\n";
    const std::string far = std::string(300000, ' ') + "\n<p>far</p>\n";
    SourceFixture fixture(head + far);
    CZtFileHtmlSource& source = *fixture.source;
    int length = 0;
    const std::string first = source.GetLine(0, length);
    const std::string second = source.GetLine(1, length);

    std::string changed = head + far;
    std::replace(changed.begin(), changed.end(), 'f', 'F');
    std::replace(changed.begin(), changed.end(), 's', 'S');
    WriteFile(fixture.path, changed);

    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(std::string(source.GetLine(0, length)), first);
        EXPECT_EQ(std::string(source.GetLine(1, length)), second);
    }
    EXPECT_EQ(std::string(source.GetLine(3, length)), "<p>Far</p>\n");
}

// A source that records what ReplaceInLine hands on.
class OneLineSource : public CZtAbstractHtmlSource {
  public:
    explicit OneLineSource(std::string text) : m_text(std::move(text)) {}
    int GetLineCount() override { return 1; }
    const char* GetLine(int line, int& length) override {
        if (line != 0) {
            return "";
        }
        length = static_cast<int>(m_text.size());
        return m_text.c_str();
    }
    bool WriteReplacedLine(int line, int offset, int count, const CZtString& text) override {
        m_written = std::to_string(line) + ":" + std::to_string(offset) + ":" +
                    std::to_string(count) + ":" + text.GetText();
        return true;
    }

    std::string m_text;
    std::string m_written;
};

TEST(AbstractHtmlSource, ReplaceInLineChecksAndClipsBeforeWriting) {
    struct Case {
        int line;
        int offset;
        int count;
        std::string written;  // empty: refused
    };
    const Case cases[] = {
        {0, 0, 2, "0:0:2:X"}, {0, 3, 10, "0:3:2:X"}, {0, 4, 0, "0:4:0:X"}, {0, 5, 1, ""},
        {0, -1, 1, ""},       {0, 0, -1, ""},        {1, 0, 1, ""},        {-1, 0, 1, ""},
    };
    for (const Case& c : cases) {
        OneLineSource source("hello");
        EXPECT_EQ(source.ReplaceInLine(c.line, c.offset, c.count, CZtString("X")),
                  !c.written.empty());
        EXPECT_EQ(source.m_written, c.written);
    }
    OneLineSource empty("");
    EXPECT_FALSE(empty.ReplaceInLine(0, 0, 0, CZtString("X")));
}

TEST(AbstractHtmlSource, DefaultsTreatTheTextAsOneLine) {
    OneLineSource source("<p>x</p>");
    EXPECT_EQ(source.LineOfOffset(5), 0);
    EXPECT_EQ(source.OffsetInLine(0, 5), 5);
    unsigned offset = 0;
    EXPECT_TRUE(source.OffsetOfPosition(0, 7, offset));
    EXPECT_EQ(offset, 7u);
}

TEST(FileHtmlSource, ReplacingALineIsRefusedAndChangesNothing) {
    const std::string bytes = "<p>old</p>\n";
    SourceFixture fixture(bytes);
    EXPECT_FALSE(fixture.source->ReplaceInLine(0, 3, 3, CZtString("new")));
    EXPECT_EQ(ReadFile(fixture.path), bytes);
    int length = 0;
    EXPECT_EQ(std::string(fixture.source->GetLine(0, length)), bytes);
}

}  // namespace
}  // namespace tabulon_test
