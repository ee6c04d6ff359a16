// The tag iterator over a file source against the literal reference scanner:
// every tag (line, ends, kind, name) and every valued attribute in two rounds
// (after running out the iterator starts from the top), the next tag after
// SetPosition to a spread of offsets, the searches, and the absolute offsets.
// The iterator runs on the byte searches the processor chose; the other
// implementations of them must answer alike on every line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "html/byte_search.h"
#include "html/html_source.h"
#include "html/line_table.h"
#include "html/reference_tag_scanner.h"
#include "html/source_fixture.h"
#include "html/tag_iterator.h"
#include "line_holders.h"

namespace {

using tabulon::html::ByteSearchVariant;
using tabulon::html::LineEntry;
using tabulon_test::ReferenceAttribute;
using tabulon_test::ReferenceTag;
using tabulon_test::ReferenceTagScanner;

std::string Bytes(const CZtString& s) {
    return std::string(s.GetText(), s.GetLength());
}

// The bytes as a string stores them with AssignBytes, which empties a text
// whose first byte is a NUL.
std::string Stored(const std::string& bytes) {
    return bytes.empty() || bytes[0] == '\0' ? std::string() : bytes;
}

// Names as the iterator holds them: the raw bytes.
CZtString Name(const std::string& bytes) {
    CZtString name;
    name.AssignBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
    return name;
}

// The searches' own comparison; the iterator is checked for where it stops,
// not for how names fold.
bool SameName(const std::string& a, const CZtString& b) {
    return Name(a).CompareNoCase(b) == 0;
}

void CheckTag(const CZtHtmlTagIterator& it, const ReferenceTag& tag,
              const std::vector<LineEntry>& table) {
    FUZZ_CHECK(it.m_line == tag.line);
    FUZZ_CHECK(it.m_tagStart == tag.start);
    FUZZ_CHECK(it.m_tagEnd == tag.end);
    FUZZ_CHECK(it.m_tagKind == tag.kind);
    FUZZ_CHECK(Bytes(it.m_tagName) == Stored(tag.name));
    const LineEntry& line = table[static_cast<size_t>(tag.line)];
    FUZZ_CHECK(it.TagStartOffset() == static_cast<int>(line.start) + tag.start);
    FUZZ_CHECK(it.TagEndOffset() == static_cast<int>(line.start) + tag.end);
    FUZZ_CHECK(it.TagStartOffset() < it.TagEndOffset());
    FUZZ_CHECK(static_cast<uint32_t>(it.TagEndOffset()) < line.end);
}

// Every variant answers as the first (the portable one) from a spread of
// starts: all of them on a short line.
void CheckByteSearches(const std::string& line, const std::vector<ByteSearchVariant>& variants) {
    const char* text = line.data();
    const int length = static_cast<int>(line.size());
    const int step = std::max(1, length / 256);
    // A name from the line's first bytes, as a search would pass it.
    const int n = 1 + (length > 0 ? static_cast<unsigned char>(line[0]) % 8 : 0);
    const auto first = static_cast<unsigned char>((length > 1 ? line[1] : 't') | 0x20);
    const auto last = static_cast<unsigned char>((length > 2 ? line[2] : 'd') | 0x20);
    const ByteSearchVariant& portable = variants.front();
    for (int p = 0; p <= length; p += step) {
        for (const ByteSearchVariant& variant : variants) {
            for (const char c : {'<', '-', '"', '\''}) {
                FUZZ_CHECK(variant.findByte(text, length, p, c) ==
                           portable.findByte(text, length, p, c));
            }
            FUZZ_CHECK(variant.findTagStop(text, length, p) ==
                       portable.findTagStop(text, length, p));
            FUZZ_CHECK(variant.findNameCandidate(text, length, p, n, first, last) ==
                       portable.findNameCandidate(text, length, p, n, first, last));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = tabulon_fuzz::WriteInput(data, size);
    CZtFileHtmlSource source{CZtString(path.c_str())};
    const std::vector<LineEntry> table = tabulon_test::TableOf(source);
    FUZZ_CHECK(source.GetSize() == size);

    std::vector<std::string> lines;
    for (int i = 0; i < source.GetLineCount(); ++i) {
        int length = -1;
        const char* text = source.GetLine(i, length);
        lines.emplace_back(text, static_cast<size_t>(length));
    }
    const std::vector<ByteSearchVariant> variants = tabulon::html::ByteSearchVariants();
    for (const std::string& line : lines) {
        CheckByteSearches(line, variants);
    }

    // Two rounds of NextTag with every attribute; tags come in file order.
    std::vector<ReferenceTag> tags;
    {
        ReferenceTagScanner reference(lines);
        CZtHtmlTagIterator it(&source, false);
        for (int round = 0; round < 2; ++round) {
            int previousEnd = -1;
            ReferenceTag tag;
            for (;;) {
                const bool expected = reference.Next(tag);
                FUZZ_CHECK(it.NextTag() == expected);
                if (!expected) {
                    FUZZ_CHECK(it.m_line == -1 && it.TagStartOffset() == -1);
                    break;
                }
                CheckTag(it, tag, table);
                FUZZ_CHECK(it.TagStartOffset() > previousEnd);
                previousEnd = it.TagEndOffset();
                if (round == 0) {
                    tags.push_back(tag);
                }
                for (int attributeRound = 0; attributeRound < 2; ++attributeRound) {
                    for (const ReferenceAttribute& attribute : reference.Attributes(tag)) {
                        FUZZ_CHECK(it.NextAttribute());
                        FUZZ_CHECK(Bytes(it.m_attrName) == Stored(attribute.name));
                        FUZZ_CHECK(Bytes(it.m_attrValue) == Stored(attribute.value));
                        FUZZ_CHECK(it.m_attrStart == attribute.start);
                        FUZZ_CHECK(it.m_attrEnd == attribute.end);
                        FUZZ_CHECK(it.m_attrStart > it.m_tagStart && it.m_attrEnd <= it.m_tagEnd);
                    }
                    FUZZ_CHECK(!it.NextAttribute());
                }
            }
        }
    }

    // SetPosition to every offset of a small input, a spread of a larger one,
    // and past the end.
    const unsigned step = std::max<unsigned>(1, static_cast<unsigned>(size / 256));
    // The reference's place: the line holding the offset (bounds inclusive),
    // nothing up to the offset examined; from the top where no line holds it.
    const std::vector<int> holder = tabulon_fuzz::HoldingLines(table, size);
    ReferenceTagScanner placed(lines);
    for (unsigned offset = 0; offset <= size + 1; offset += step) {
        const int line = offset <= size ? holder[offset] : -1;
        placed.Place(line, line < 0
                               ? -1
                               : static_cast<int>(offset - table[static_cast<size_t>(line)].start));
        CZtHtmlTagIterator it(&source, false);
        it.SetPosition(offset);
        FUZZ_CHECK(it.TagStartOffset() == -1);
        ReferenceTag tag;
        const bool expected = placed.Next(tag);
        FUZZ_CHECK(it.NextTag() == expected);
        if (expected) {
            CheckTag(it, tag, table);
            // Nothing at or before the offset is examined, except that a
            // line's first byte belongs to the line before. Offsets that no
            // line holds (past the end, or bytes a NUL hides behind the last
            // line) start the scan from the top.
            const auto start = static_cast<unsigned>(it.TagStartOffset());
            const bool lineStart =
                line >= 0 && offset == table[static_cast<size_t>(line)].end && offset < size;
            FUZZ_CHECK(line < 0 || start > offset || (lineStart && start == offset));
        }
    }

    // The searches from the first tags: NextTagNamed finds the reference's
    // next tag of that name; FindClosingTag lands on a later tag of the name,
    // or ends in the no-tag state.
    const size_t searched = std::min<size_t>(tags.size(), 24);
    for (size_t i = 0; i < searched; ++i) {
        const ReferenceTag& from = tags[i];
        CZtHtmlTagIterator it(&source, false);
        const LineEntry& line = table[static_cast<size_t>(from.line)];
        // The scan begins behind the offset given; an offset past the end
        // starts it from the top.
        const unsigned start = line.start + static_cast<unsigned>(from.start);
        it.SetPosition(start == 0 ? static_cast<unsigned>(size) : start - 1);
        FUZZ_CHECK(it.NextTag());
        CheckTag(it, from, table);

        if (!Stored(from.name).empty()) {
            const CZtString wanted = Name(from.name);
            CZtHtmlTagIterator search(it);
            const bool found = search.NextTagNamed(wanted);
            size_t next = i + 1;
            while (next < tags.size() && !SameName(tags[next].name, wanted)) {
                ++next;
            }
            FUZZ_CHECK(found == (next < tags.size()));
            if (found) {
                CheckTag(search, tags[next], table);
            }
        }

        CZtHtmlTagIterator closing(it);
        if (closing.FindClosingTag()) {
            FUZZ_CHECK(closing.TagStartOffset() > static_cast<int>(start));
            FUZZ_CHECK(SameName(Bytes(closing.m_tagName), it.m_tagName));
        } else {
            FUZZ_CHECK(closing.m_line == -1);
        }
    }
    return 0;
}
