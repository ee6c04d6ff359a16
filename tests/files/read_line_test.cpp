#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/line_scan.h"
#include "files/zt_file.h"
#include "support/temp_dir.h"

using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

struct ReadLineResult {
    std::string text;
    int length;
    int32_t positionAfter;
    bool eof;
};

std::vector<ReadLineResult> ReadAllLines(const std::string& path) {
    CZtFile file{CZtString(path.c_str())};
    std::vector<ReadLineResult> lines;
    if (!file.OpenRead()) {
        ADD_FAILURE() << "cannot open " << path;
        return lines;
    }
    CZtString line;
    for (int guard = 0; guard < 100000; ++guard) {
        const int length = file.ReadLine(line);
        lines.push_back({line.GetText(), length, file.Tell(), file.m_eof});
        if (length == 0) {
            break;
        }
    }
    return lines;
}

TEST(ReadLine, DelimitsLinesAndLeavesThePositionBehindEach) {
    TempDir dir;
    WriteFile(dir / "six", "ab\r\ncd");
    const auto lines = ReadAllLines(dir / "six");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "ab\r\n");
    EXPECT_EQ(lines[0].length, 4);
    EXPECT_EQ(lines[0].positionAfter, 4);
    EXPECT_FALSE(lines[0].eof);
    EXPECT_EQ(lines[1].text, "cd");
    EXPECT_EQ(lines[1].length, 2);
    EXPECT_EQ(lines[1].positionAfter, 6);
    EXPECT_TRUE(lines[1].eof);
    EXPECT_EQ(lines[2].length, 0);
    EXPECT_EQ(lines[2].text, "");
}

TEST(ReadLine, HandlesLongLinesAndChunkBoundaries) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::string x254(254, 'x');
    const std::string nulInFullChunk = std::string("ab\0", 3) + std::string(300, 'c') + "\n";
    const std::vector<Case> cases = {
        {"a 600-byte line", std::string(599, 'y') + "\n", {std::string(599, 'y') + "\n"}},
        {"a full chunk, then its LF", std::string(255, 'y') + "\n", {std::string(255, 'y') + "\n"}},
        {"CR as the chunk's 255th byte, LF after it", x254 + "\r\nz", {x254 + "\r\n", "z"}},
        {"CR as the chunk's 255th byte, no LF after it", x254 + "\rz", {x254 + "\r", "z"}},
        {"CR as the last byte of the file", x254 + "\r", {x254 + "\r"}},
        {"a lone CR far from any LF",
         "a\rb" + std::string(300, 'c'),
         {"a\r", "b" + std::string(300, 'c')}},
        {"LF preferred to an earlier CR", "a\rb\nc", {"a\rb\n", "c"}},
        {"a NUL hides the rest of its chunk", std::string("ab\0cd\n", 6), {"ab"}},
        // The first chunk shows "ab" only; the line goes on in the second chunk
        // (48 c and the LF), and the next line starts 51 bytes in, re-reading
        // bytes the first chunk hid.
        {"a NUL inside a full chunk",
         nulInFullChunk,
         {"ab" + std::string(48, 'c') + "\n", std::string(252, 'c') + "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "f", c.bytes);
        const auto lines = ReadAllLines(dir / "f");
        ASSERT_EQ(lines.size(), c.lines.size() + 1);
        int32_t position = 0;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.lines[i]);
            EXPECT_EQ(lines[i].length, static_cast<int>(c.lines[i].size()));
            position += static_cast<int32_t>(c.lines[i].size());
            EXPECT_EQ(lines[i].positionAfter, position) << "line " << i;
        }
        EXPECT_EQ(lines.back().length, 0);
        EXPECT_TRUE(lines.back().eof);
    }
}

TEST(ReadLine, ReencodesLinesThatAreNotUtf8ButKeepsRawPositions) {
    TempDir dir;
    WriteFile(dir / "cp1252", "\x93q\x94\nnext\n");
    const auto lines = ReadAllLines(dir / "cp1252");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "\xE2\x80\x9Cq\xE2\x80\x9D\n");
    EXPECT_EQ(lines[0].length, 8);
    EXPECT_EQ(lines[0].positionAfter, 4);  // the raw line is 4 bytes
    EXPECT_EQ(lines[1].text, "next\n");

    // Without a byte that only Windows-1252 defines, the line is ISO-8859-1.
    WriteFile(dir / "latin1", "\x81\xE9\n");
    const auto latin1 = ReadAllLines(dir / "latin1");
    ASSERT_EQ(latin1.size(), 2u);
    EXPECT_EQ(latin1[0].text, "\xC2\x81\xC3\xA9\n");
    EXPECT_EQ(latin1[0].positionAfter, 3);
}

TEST(ReadLine, ClosedOrUnreadableFileGivesNothing) {
    CZtFile file{CZtString("never-opened")};
    CZtString line("old text");
    EXPECT_EQ(file.ReadLine(line), 0);
    EXPECT_EQ(line.GetLength(), 0u);

    // A failed read leaves the runtime's text and is no end of the file.
    TempDir dir;
    WriteFile(dir / "w", "line\n");
    CZtFile writeOnly{CZtString((dir / "w").c_str())};
    ASSERT_TRUE(writeOnly.Open(CZtFile::FileWrite | CZtFile::FileNoTruncate));
    EXPECT_EQ(writeOnly.ReadLine(line), 0);
    EXPECT_STREQ(writeOnly.m_errorText.GetText(), std::strerror(EBADF));
    EXPECT_FALSE(writeOnly.m_eof);
    EXPECT_EQ(writeOnly.Tell(), 0);
}

// ReadLine's steps taken literally, over bytes in memory: chunks of at most
// 255 bytes into a zeroed 256-byte area, the chunk searched as a C string for
// an LF and then for a CR, one more byte read after a CR that is the chunk's
// last byte. Gives the raw line and whether the end flag is set.
struct ReferenceLine {
    std::string raw;
    bool eof;
};

ReferenceLine ReferenceReadLine(const std::string& data, size_t start) {
    size_t at = start;
    auto read = [&](char* area, size_t n) {
        const size_t k = std::min(n, data.size() - at);
        std::memcpy(area, data.data() + at, k);
        at += k;
        return static_cast<int>(k);
    };
    std::string line;
    char area[256];
    std::memset(area, 0, sizeof area);
    int got = read(area, 255);
    int last = got;
    bool unterminated = false;
    while (got > 0) {
        const char* found = std::strchr(area, '\n');
        if (found == nullptr) {
            found = std::strchr(area, '\r');
        }
        if (found != nullptr) {
            bool crLf = false;
            if (*found == '\r' && found - area == got - 1) {
                char next = 0;
                last = read(&next, 1);
                crLf = last == 1 && next == '\n';
            }
            line.append(area, static_cast<size_t>(found - area) + 1);
            if (crLf) {
                line += '\n';
            }
            break;
        }
        line += area;
        if (got == 255) {
            std::memset(area, 0, sizeof area);
            got = last = read(area, 255);
            continue;
        }
        unterminated = true;
        break;
    }
    return {line, last == 0 || unterminated};
}

// ReadLine must cut every line as the literal steps do, and the in-memory
// line cut must put every line where ReadLine puts it, since a line table
// built from blocks is used to seek back to ReadLine's lines.
TEST(ReadLine, AgreesWithTheLiteralStepsAndTheBlockLineCut) {
    TempDir dir;
    std::mt19937 random(20261222);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '\x93'};
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        if (round % 2 == 0) {
            // Scattered bytes: mostly letters, so lines cross chunk
            // boundaries; some rounds without LF, so lone CRs decide.
            bytes.assign(random() % 1400, 'a');
            const unsigned spreads[] = {10, 40, 300};
            const unsigned spread = spreads[(round / 2) % 3];
            for (char& c : bytes) {
                const unsigned pick = random() % spread;
                c = pick < sizeof alphabet ? alphabet[pick] : 'a';
                if (round % 4 == 0 && c == '\n') {
                    c = '\r';
                }
            }
        } else {
            // Runs close to the chunk size, each closed by a line end, so that
            // line ends keep landing on and around a chunk's last byte.
            const std::string ends[] = {"\r\n",  "\r", "\n", "\r\r\n", std::string(1, '\0'),
                                        "\x93\n"};
            while (bytes.size() < 1400) {
                bytes.append(250 + random() % 10, 'b');
                bytes += ends[random() % 6];
            }
        }
        WriteFile(dir / "r", bytes);
        const auto lines = ReadAllLines(dir / "r");
        size_t start = 0;
        bool eof = false;
        for (const ReadLineResult& line : lines) {
            SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(start));
            const ReferenceLine want = ReferenceReadLine(bytes, start);
            eof = eof || want.eof;  // nothing clears the flag between reads
            ASSERT_EQ(static_cast<size_t>(line.positionAfter), start + want.raw.size());
            EXPECT_EQ(line.text, CZtString(want.raw.c_str()).GetText());  // re-encoded alike
            EXPECT_EQ(line.eof, eof);

            const auto span =
                tabulon::line_scan::ScanLine(bytes.data() + start, bytes.size() - start, true);
            ASSERT_TRUE(span.complete);
            EXPECT_EQ(span.length, want.raw.size());
            if (line.length == 0) {
                break;
            }
            // A shorter block either decides the same line or asks for more.
            const size_t cut = std::min<size_t>(bytes.size() - start, random() % 700);
            const auto partial = tabulon::line_scan::ScanLine(bytes.data() + start, cut, false);
            if (partial.complete) {
                EXPECT_EQ(partial.length, span.length);
            }
            start += want.raw.size();
        }
    }
}

}  // namespace
