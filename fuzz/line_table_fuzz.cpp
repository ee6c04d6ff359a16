// The file source's line table against reading the file with ReadLine line
// after line: the same lines at the same offsets, the same bytes where
// ReadLine keeps them as they are, and the offset translations and copies
// consistent with the table; then the same table behind a filler that makes
// the input cross a refill of the source's window. Each input is checked
// through a view of the file and through reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/zt_file.h"
#include "fuzz_check.h"
#include "html/html_source.h"
#include "html/line_table.h"
#include "html/source_fixture.h"
#include "line_holders.h"
#include "text/encodings.h"

namespace {

using tabulon::html::LineEntry;

// The bytes CopyRange gives for from..to: the range up to its first NUL.
std::string CutAtNul(const std::string& input, size_t from, size_t to) {
    const std::string range = input.substr(from, to - from + 1);
    return range.substr(0, range.find('\0'));
}

// The window of the file source reads 128 KiB at a time. Behind a filler of
// about that size the input's lines cross a refill; a filler without a line
// end instead makes the first line longer than the window. The table and the
// lines from the input on must still be ReadLine's.
void CheckBehindFiller(const std::string& input) {
    constexpr size_t kWindowBytes = 128 * 1024;
    const unsigned char choice = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
    std::string file;
    if (choice & 0x80) {
        file.assign(kWindowBytes - 300 + (choice & 0x7F) * 5, 'x');
    } else {
        for (size_t line = 0; line < kWindowBytes / 1024 - 1; ++line) {
            file.append(1023, 'x').push_back('\n');
        }
        file.append(choice * 4 + 1, 'y').push_back('\r');
    }
    const size_t inputStart = file.size();
    file += input;

    const std::string path = tabulon_fuzz::WriteInput(reinterpret_cast<const uint8_t*>(file.data()),
                                                      file.size(), "padded.html");
    CZtFileHtmlSource source{CZtString(path.c_str())};
    const std::vector<LineEntry> table = tabulon_test::TableOf(source);
    FUZZ_CHECK(table == tabulon_test::TableByReadLine(path));
    for (size_t i = 0; i < table.size(); ++i) {
        const LineEntry& entry = table[i];
        if (entry.end + 1 < inputStart) {
            continue;
        }
        int length = -1;
        const char* text = source.GetLine(static_cast<int>(i), length);
        FUZZ_CHECK(std::string(text, static_cast<size_t>(length)) ==
                   file.substr(entry.start, entry.end - entry.start));
    }
}

void CheckInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string path = tabulon_fuzz::WriteInput(data, size);
    CZtFileHtmlSource source{CZtString(path.c_str())};
    FUZZ_CHECK(source.GetSize() == size);

    const std::vector<LineEntry> table = tabulon_test::TableOf(source);
    FUZZ_CHECK(table == tabulon_test::TableByReadLine(path));
    FUZZ_CHECK(source.GetLineCount() == static_cast<int>(table.size()));

    // The entries tile the file from 0; only a NUL can stop them short.
    uint32_t expectedStart = 0;
    for (const LineEntry& entry : table) {
        FUZZ_CHECK(entry.start == expectedStart && entry.start < entry.end && entry.end <= size);
        expectedStart = entry.end;
    }
    FUZZ_CHECK(expectedStart == size || input[expectedStart] == '\0');

    // ReadLine's text is the line's bytes when it keeps them unchanged: no
    // NUL hides any, and they are valid UTF-8 (else it re-encodes them).
    {
        CZtFile file{CZtString(path.c_str())};
        FUZZ_CHECK(file.OpenRead());
        CZtString line;
        for (const LineEntry& entry : table) {
            FUZZ_CHECK(file.ReadLine(line) > 0);
            const std::string raw = input.substr(entry.start, entry.end - entry.start);
            if (raw.find('\0') == std::string::npos &&
                IsValidUtf8(raw.data(), static_cast<unsigned>(raw.size()))) {
                FUZZ_CHECK(std::string(line.GetText(), line.GetLength()) == raw);
            }
        }
        FUZZ_CHECK(file.ReadLine(line) == 0);
        file.Close();
    }

    // GetLine from the back, so that neither cached line serves, then forward.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < table.size(); ++k) {
            const size_t i = pass == 0 ? table.size() - 1 - k : k;
            const LineEntry& entry = table[i];
            int length = -1;
            const char* text = source.GetLine(static_cast<int>(i), length);
            FUZZ_CHECK(length == static_cast<int>(entry.end - entry.start));
            FUZZ_CHECK(std::string(text, static_cast<size_t>(length)) ==
                       input.substr(entry.start, entry.end - entry.start));
            FUZZ_CHECK(text[length] == '\0');  // lines are held in the source's own buffers
        }
    }
    int untouched = 7;
    FUZZ_CHECK(*source.GetLine(static_cast<int>(table.size()), untouched) == '\0');
    FUZZ_CHECK(untouched == 7);

    // Offsets: the line holding each (bounds inclusive, the earlier line
    // first), the position in it, and back.
    const std::vector<int> holder = tabulon_fuzz::HoldingLines(table, size);
    for (size_t offset = 0; offset <= size; ++offset) {
        const int expected = holder[offset];
        const unsigned o = static_cast<unsigned>(offset);
        FUZZ_CHECK(source.LineOfOffset(o) == expected);
        if (expected >= 0) {
            const int position = source.OffsetInLine(expected, o);
            FUZZ_CHECK(position ==
                       static_cast<int>(o - table[static_cast<size_t>(expected)].start));
            unsigned back = 0;
            FUZZ_CHECK(source.OffsetOfPosition(expected, static_cast<unsigned>(position), back));
            FUZZ_CHECK(back == o);
        }
    }
    for (size_t i = 0; i < table.size(); ++i) {
        const LineEntry& entry = table[i];
        unsigned offset = 1;
        const int line = static_cast<int>(i);
        FUZZ_CHECK(source.OffsetOfPosition(line, entry.end - entry.start + 1, offset));
        FUZZ_CHECK(!source.OffsetOfPosition(line, entry.end - entry.start + 2, offset));
        FUZZ_CHECK(offset == 0);
        FUZZ_CHECK(source.OffsetInLine(line, entry.end + 1) == -1);
    }

    // Copies of each line's range and of the whole file.
    CZtString copy;
    for (const LineEntry& entry : table) {
        FUZZ_CHECK(source.CopyRange(entry.start, entry.end - 1, copy));
        FUZZ_CHECK(std::string(copy.GetText(), copy.GetLength()) ==
                   CutAtNul(input, entry.start, entry.end - 1));
    }
    if (size > 0) {
        FUZZ_CHECK(source.CopyRange(0, static_cast<unsigned>(size - 1), copy));
        FUZZ_CHECK(std::string(copy.GetText(), copy.GetLength()) == CutAtNul(input, 0, size - 1));
    }
    FUZZ_CHECK(!source.CopyRange(static_cast<unsigned>(size), static_cast<unsigned>(size), copy));

    CheckBehindFiller(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckInput(data, size);
    return 0;
}
