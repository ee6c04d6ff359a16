// The report scanner run the way the conversion runs it (CaptureHeader,
// CaptureFooter, then ReadPageRows until 0 or -1) must end, and every piece it
// hands out must be a byte range of the file as CopyRange gives it: the bytes
// up to the range's first NUL. The block scanner's reading of the report must
// give the same header, footer, reason and page ranges as the reference's.
//
// Input: two bytes of parameters, then the report. The first byte's low four
// bits give maxRows - 1 (so -1..14); its top bit wraps the rest in a minimal
// report skeleton, so that arbitrary bytes stand between the heading row and
// the footer. The second byte, signed, times 32 is the byte budget.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "html/html_source.h"
#include "html/tag_iterator.h"
#include "interop/reading_answers.h"
#include "interop/report_reading.h"
#include "interop/report_scanner.h"
#include "interop/scan_offset.h"
#include "short_stretches.h"

namespace {

const char kHead[] =
    "<html><body><table id=\"maintable\"><tbody><tr><td class=\"columnHeading\">H</td></tr>";
const char kTail[] = "</tbody></table></body></html>\n";

std::string Bytes(const CZtString& s) {
    return std::string(s.GetText(), s.GetLength());
}

// Whether `piece` is what CopyRange(from, to) gives on `input`.
bool IsCopyOf(const std::string& input, const std::string& piece, size_t from, size_t to) {
    const size_t n = piece.size();
    if (from > to || to >= input.size() || from + n > to + 1 ||
        input.compare(from, n, piece) != 0) {
        return false;
    }
    return from + n == to + 1 || input[from + n] == '\0';
}

// The start of the range, after `after`, whose copy through `to` is `piece`;
// npos for none.
size_t StartOfCopy(const std::string& input, const std::string& piece, size_t after, size_t to) {
    for (size_t from = after; from <= to; ++from) {
        if (IsCopyOf(input, piece, from, to)) {
            return from;
        }
    }
    return std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int maxRows = (data[0] & 0x0F) - 1;
    const int budget = static_cast<int8_t>(data[1]) * 32;
    std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (data[0] & 0x80) {
        input = kHead + input + kTail;
    }
    const std::string path =
        tabulon_fuzz::WriteInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    // Every page takes at least one byte, so more pages than bytes is a loop.
    const int pageLimit = static_cast<int>(input.size()) + 2;
    const auto block = tabulon_test::AnswersOf(*OpenBlockReading(CZtString(path.c_str())), maxRows,
                                               budget, pageLimit);
    FUZZ_CHECK(block.pages.size() < static_cast<size_t>(pageLimit));
    FUZZ_CHECK(block == tabulon_test::AnswersOf(*OpenReferenceReading(CZtString(path.c_str())),
                                                maxRows, budget, pageLimit));

    CZtFileHtmlSource source{CZtString(path.c_str())};
    FUZZ_CHECK(source.GetSize() == input.size());
    CZtHtmlTagIterator it(&source, false);

    CZtString header("untouched");
    if (!CaptureHeader(source, it, header)) {
        FUZZ_CHECK(Bytes(header) == "untouched");
        return 0;
    }
    // The iterator stands on the heading row's closing tag.
    const int headerEnd = it.TagEndOffset();
    FUZZ_CHECK(headerEnd >= 0);
    FUZZ_CHECK(IsCopyOf(input, Bytes(header), 0, static_cast<size_t>(headerEnd)));
    FUZZ_CHECK(it.m_tagName.CompareNoCase(CZtString("tr")) == 0);

    const unsigned before = ScanOffset(source, it);
    CZtString footer("untouched");
    const bool haveFooter = CaptureFooter(source, it, footer);
    FUZZ_CHECK(ScanOffset(source, it) == before);
    if (haveFooter) {
        FUZZ_CHECK(footer.GetLength() > 0 && footer.GetText()[0] == '<');
        FUZZ_CHECK(StartOfCopy(input, Bytes(footer), 0, input.size() - 1) != std::string::npos);
    } else {
        FUZZ_CHECK(footer.GetLength() == 0);
    }

    // Every page takes at least one byte, so more pages than bytes is a loop.
    size_t after = static_cast<size_t>(headerEnd) + 1;
    for (size_t pages = 0;; ++pages) {
        FUZZ_CHECK(pages <= input.size());
        CZtString rows;
        const int count = ReadPageRows(source, it, maxRows, budget, rows);
        FUZZ_CHECK(count >= -1);
        if (count == -1) {
            FUZZ_CHECK(rows.GetLength() == 0);
            break;
        }
        if (count == 0) {
            // Nothing moved: asking again answers the same.
            const unsigned stay = ScanOffset(source, it);
            CZtString again;
            FUZZ_CHECK(ReadPageRows(source, it, maxRows, budget, again) == 0);
            FUZZ_CHECK(ScanOffset(source, it) == stay);
            break;
        }
        FUZZ_CHECK(count == 1 || count <= maxRows);
        // The iterator stands on the last byte taken: the group's `>`.
        const unsigned end = ScanOffset(source, it);
        FUZZ_CHECK(end != 0xFFFFFFFFu && end < input.size() && input[end] == '>');
        const std::string piece = Bytes(rows);
        FUZZ_CHECK(!piece.empty() && piece[0] == '<');
        const size_t start = StartOfCopy(input, piece, after, end);
        FUZZ_CHECK(start != std::string::npos);
        // Several groups only when they fit the budget together (whole: no
        // NUL cut the copy short, so its start is known).
        if (count > 1 && start + piece.size() == size_t{end} + 1) {
            FUZZ_CHECK(static_cast<int64_t>(end) - static_cast<int64_t>(start) <= budget);
        }
        after = size_t{end} + 1;
    }
    return 0;
}
