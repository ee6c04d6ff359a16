/*
 * Checks ScanLine against tables of byte strings built around its 255-byte chunks. The first test
 * passes true as the last argument, so the bytes are all there is and every scan must be complete.
 * The second passes false, where a block may be too short to settle the line and the scan must say
 * so.
 */
#include "files/line_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tabulon::line_scan::LineSpan;
using tabulon::line_scan::ScanLine;

namespace {

std::string X(size_t n) {
    return std::string(n, 'x');
}

// `length` counts the line end but not the bytes a NUL hides, so it can be smaller than the
// distance to the LF.
struct LineCase {
    const char* what;
    std::string bytes;
    uint32_t length;
    bool terminated;
    bool hidden;
};

TEST(LineScan, CutsLinesByTheChunkRules) {
    // These 3 + 252 bytes fill the first chunk exactly. Only "ab" counts from it and "z\n" comes
    // from the second chunk, hence length 4 with hidden bytes.
    const std::string nulThenMore = std::string("ab\0", 3) + std::string(252, 'y') + "z\n";
    // X(252) and X(253) move the LF across the chunk edge: after "a\r" it is byte 255 and wins, or
    // byte 256 and comes too late, leaving a line of 2. Strings with a NUL need an explicit size,
    // or they would be cut there.
    const std::vector<LineCase> cases = {
        {"CR LF ends the line", "ab\r\ncd", 4, true, false},
        {"last line without a line end", "cd", 2, false, false},
        {"LF wins over an earlier CR in the chunk", "a\rb\nc", 4, true, false},
        {"a lone CR ends the line when no LF follows in the chunk", "a\rb", 2, true, false},
        {"CR ends the line when the LF lies in the next chunk", "a\r" + X(253) + "\n", 2, true,
         false},
        {"an LF as the chunk's last byte wins over an earlier CR", "a\r" + X(252) + "\n", 255, true,
         false},
        {"CR as the chunk's last byte takes the LF after it", X(254) + "\r\nq", 256, true, false},
        {"CR as the chunk's last byte, no LF after it", X(254) + "\ry", 255, true, false},
        {"CR as the data's last byte", X(254) + "\r", 255, true, false},
        {"a line longer than two chunks", X(600) + "\n", 601, true, false},
        {"LF as the first byte of the second chunk", X(255) + "\nz", 256, true, false},
        {"a NUL in a short chunk ends the data", std::string("ab\0cd\n", 6), 2, false, false},
        {"a NUL hides the rest of a full chunk", nulThenMore, 4, true, true},
        {"a NUL at the start", std::string("\0abc", 4), 0, false, false},
        {"no data", "", 0, false, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const LineSpan span = ScanLine(c.bytes.data(), c.bytes.size(), true);
        EXPECT_TRUE(span.complete);
        EXPECT_EQ(span.length, c.length);
        EXPECT_EQ(span.terminated, c.terminated);
        EXPECT_EQ(span.hiddenBytes, c.hidden);
    }
}

TEST(LineScan, AsksForMoreOnlyWhenTheBlockCannotDecide) {
    struct BlockCase {
        const char* what;
        std::string bytes;
        bool complete;
        uint32_t length;
    };
    // "ab\ncd" stays undecided despite its LF because it has fewer than 255 bytes. With 254 x and
    // a CR the chunk is full, yet only byte 256 tells whether the line is 255 or 256 long.
    const std::vector<BlockCase> cases = {
        {"a short block could be a short read", "ab\ncd", false, 0},
        {"a full chunk with an LF decides", X(10) + "\n" + X(300), true, 11},
        {"a CR at the block's end needs the next byte", X(254) + "\r", false, 0},
        {"the byte after the chunk is there", X(254) + "\r\n", true, 256},
        {"a full chunk without a line end continues", X(255), false, 0},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        const LineSpan span = ScanLine(c.bytes.data(), c.bytes.size(), false);
        EXPECT_EQ(span.complete, c.complete);
        // The 0 in the undecided rows is only a filler and is not compared.
        if (c.complete) {
            EXPECT_EQ(span.length, c.length);
        }
    }
}

}  // namespace
