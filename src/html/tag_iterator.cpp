#include "html/tag_iterator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "html/byte_search.h"
#include "html/char_classes.h"
#include "html/html_source.h"

using tabulon::html::EndsTagName;
using tabulon::html::FindByte;
using tabulon::html::FindNameCandidate;
using tabulon::html::FindTagStop;
using tabulon::html::IsQuoteByte;
using tabulon::html::IsTagOpenerByte;

namespace {

enum class Mode { Seeking, InComment };

// One tag as positions in its line, before anything is stored in the iterator.
struct TagSpan {
    int start = -1;  // the `<`
    int end = -1;    // the `>`, or the line's last byte when the tag does not end on it
    int kind = CZtHtmlTagIterator_Base::kNoTag;
    int nameStart = -1;
    int nameLength = -1;  // -1: the name did not end on the line
};

struct ByteSet {
    bool member[256] = {};
};
// Bytes that end the plain run of a tag's name: the name enders (white space,
// `/`, `>`) and the quotes, since a quote before the name ends changes how the
// name is read.
constexpr ByteSet MakeNameStops() {
    ByteSet set;
    for (const char c : {' ', '\r', '\n', '\t', '/', '>', '"', '\''}) {
        set.member[static_cast<unsigned char>(c)] = true;
    }
    return set;
}
constexpr ByteSet kNameStops = MakeNameStops();

bool In(const ByteSet& set, char c) {
    return set.member[static_cast<unsigned char>(c)];
}

bool IsCommentCloser(const char* text, int length, int p) {
    return p + 2 < length && text[p] == '-' && text[p + 1] == '-' && text[p + 2] == '>';
}

// Position of the next `-->` at or after p, or -1. Jumps from hyphen to
// hyphen, so a long comment costs one pass.
int FindCommentCloser(const char* text, int length, int p) {
    while (p < length) {
        p = FindByte(text, length, p, '-');
        if (p < 0) {
            return -1;
        }
        if (IsCommentCloser(text, length, p)) {
            return p;
        }
        ++p;
    }
    return -1;
}

// The position of the `<` that opens the next tag at or after p, or -1 when
// the line has none; `mode` carries an open comment from line to line.
int FindTagOpener(const char* text, int length, int p, Mode& mode) {
    while (p < length) {
        if (mode == Mode::InComment) {
            const int closer = FindCommentCloser(text, length, p);
            if (closer < 0) {
                return -1;  // the comment goes on in the next line
            }
            mode = Mode::Seeking;
            p = closer + 3;
            continue;
        }
        p = FindByte(text, length, p, '<');
        if (p < 0) {
            return -1;
        }
        if (p + 3 < length && text[p + 1] == '!' && text[p + 2] == '-' && text[p + 3] == '-') {
            // The closer is looked for from the last hyphen of `<!--`:
            // `<!--->` is a whole comment, `<!-->` is not.
            mode = Mode::InComment;
            p += 3;
        } else if (p + 1 < length && IsTagOpenerByte(text[p + 1])) {
            return p;
        } else {
            ++p;
        }
    }
    return -1;
}

// The rest of a tag whose name is not read yet at p and a quote may be open:
// byte by byte, every rule applied in turn.
void ReadTagSlowly(const char* text, int length, int p, char quote, TagSpan& tag) {
    bool nameRead = tag.nameLength >= 0;
    for (; p < length; ++p) {
        const char c = text[p];
        if (quote == 0 && !nameRead && EndsTagName(c)) {
            tag.nameLength = p - tag.nameStart;
            nameRead = true;
        }
        // text[p - 1] is at worst the `<` or the `/` of `</`, never a backslash.
        if (IsQuoteByte(c) && text[p - 1] != '\\') {
            if (quote == 0) {
                quote = c;
            } else if (quote == c) {
                quote = 0;
            }
        } else if (c == '>' && quote == 0) {
            tag.end = p;
            if (tag.kind == CZtHtmlTagIterator_Base::kOpening && text[p - 1] == '/') {
                tag.kind = CZtHtmlTagIterator_Base::kSelfClosing;
            }
            return;
        }
    }
    tag.kind = CZtHtmlTagIterator_Base::kNoTag;
    tag.end = length - 1;
}

// Reads the tag whose `<` is at text[p - 1]. A quote byte counts only when no
// backslash stands right before it; `>` ends the tag only outside quotes; the
// name ends at the first name ender outside quotes.
void ReadTagSpan(const char* text, int length, int p, TagSpan& tag) {
    tag.start = p - 1;
    tag.kind = CZtHtmlTagIterator_Base::kOpening;
    if (text[p] == '/') {
        tag.kind = CZtHtmlTagIterator_Base::kClosing;
        ++p;
    }
    tag.nameStart = p;
    tag.nameLength = -1;
    // The name's plain run; an escaped quote belongs to it.
    while (p < length &&
           (!In(kNameStops, text[p]) || (IsQuoteByte(text[p]) && text[p - 1] == '\\'))) {
        ++p;
    }
    if (p < length && IsQuoteByte(text[p])) {
        ReadTagSlowly(text, length, p, 0, tag);  // a quote opens before the name ends
        return;
    }
    if (p >= length) {
        tag.kind = CZtHtmlTagIterator_Base::kNoTag;
        tag.end = length - 1;
        return;
    }
    tag.nameLength = p - tag.nameStart;
    // The name is read and no quote is open: only `>` and the quotes matter.
    for (;;) {
        p = FindTagStop(text, length, p);
        if (p >= length) {
            break;
        }
        const char c = text[p];
        if (c == '>') {
            tag.end = p;
            if (tag.kind == CZtHtmlTagIterator_Base::kOpening && text[p - 1] == '/') {
                tag.kind = CZtHtmlTagIterator_Base::kSelfClosing;
            }
            return;
        }
        if (text[p - 1] == '\\') {
            ++p;  // an escaped quote is an ordinary byte
            continue;
        }
        // Inside the quote only its own closing quote matters.
        do {
            p = FindByte(text, length, p + 1, c);
        } while (p >= 0 && text[p - 1] == '\\');
        if (p < 0) {
            break;
        }
        ++p;
    }
    tag.kind = CZtHtmlTagIterator_Base::kNoTag;
    tag.end = length - 1;
}

int FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Whether the name of `tag` equals `wanted` ignoring case, as CompareNoCase of
// the stored name would answer: 1 yes, 0 no, -1 when a byte of 0x80 or above
// needs the full comparison. A name that did not end on the line is empty.
int AsciiNameMatch(const char* text, const TagSpan& tag, const char* wanted) {
    const int length = tag.nameLength < 0 ? 0 : tag.nameLength;
    const char* name = text + tag.nameStart;
    for (int i = 0;; ++i) {
        // The stored name is a text: it ends at its length or at a zero byte.
        const auto a = static_cast<unsigned char>(i < length ? name[i] : 0);
        const auto b = static_cast<unsigned char>(wanted[i]);
        if ((a | b) >= 0x80) {
            return -1;
        }
        if (FoldAscii(a) != FoldAscii(b)) {
            return 0;
        }
        if (a == 0) {
            return 1;
        }
    }
}

// Whether lines may be passed over unread in a search for `name`: a line in
// which no `<` is followed by `!`, by the name or by `/` and the name (ASCII
// letters in any case) holds no tag of that name and opens no comment. That
// holds when the name is not empty and is plain ASCII without i and k, the
// only letters that characters beyond ASCII fold onto (U+0130, U+212A).
bool LinesMayBePassed(const char* name) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        const int folded = FoldAscii(static_cast<unsigned char>(*name));
        if (folded >= 0x80 || folded == 'i' || folded == 'k') {
            return false;
        }
    }
    return true;
}

// Whether the bytes at text[p..length) begin with `name`, ASCII letters in
// any case.
bool StartsWithName(const char* text, int length, int p, const char* name) {
    for (; *name != '\0'; ++p, ++name) {
        if (p >= length || FoldAscii(static_cast<unsigned char>(text[p])) !=
                               FoldAscii(static_cast<unsigned char>(*name))) {
            return false;
        }
    }
    return true;
}

// The position of the first `<` from p on that is followed by `!`, by
// `name` or by `/` and `name` (see LinesMayBePassed), or -1. Every `<`
// counts, also one inside a quoted value, so the answer errs only towards
// reading. The filter skips the stretches in which neither a `!` nor the
// name's first and last letters at the right distance stand; each place it
// stops at is tested exactly.
int FindNameOpener(const char* text, int length, int p, const char* name) {
    const int n = static_cast<int>(std::strlen(name));
    const auto first = static_cast<unsigned char>(name[0] | 0x20);
    const auto last = static_cast<unsigned char>(name[n - 1] | 0x20);
    // A name or `!` follows a `<` at p or later, so it begins at p + 1 at
    // the earliest.
    for (int from = p + 1; from < length;) {
        const int j = FindNameCandidate(text, length, from, n, first, last);
        if (j < 0) {
            return -1;
        }
        if (text[j - 1] == '<' && (text[j] == '!' || StartsWithName(text, length, j, name))) {
            return j - 1;
        }
        if (j - 2 >= p && text[j - 2] == '<' && text[j - 1] == '/' &&
            StartsWithName(text, length, j, name)) {
            return j - 2;
        }
        from = j + 1;
    }
    return -1;
}

// Whether the line from p on must be read tag by tag in a search for `name`.
bool MayHoldName(const char* text, int length, int p, const char* name) {
    return FindNameOpener(text, length, p, name) >= 0;
}

}  // namespace

CZtHtmlTagIterator_Base::~CZtHtmlTagIterator_Base() = default;

void CZtHtmlTagIterator_Base::ForgetTag() {
    m_line = -1;
    m_tagStart = -1;
    m_tagEnd = -1;
    m_attrStart = -1;
    m_attrEnd = -1;
    m_tagKind = kNoTag;
}

void CZtHtmlTagIterator_Base::SetPosition(unsigned offset) {
    ForgetTag();
    CZtAbstractHtmlSource* source = GetSource();
    if (source == nullptr) {
        return;
    }
    m_line = source->LineOfOffset(offset);
    m_tagEnd = source->OffsetInLine(m_line, offset);
}

bool CZtHtmlTagIterator_Base::NextTag() {
    return ScanTo(nullptr, false);
}

bool CZtHtmlTagIterator_Base::NextTagNamed(const CZtString& name) {
    return ScanTo(name.GetText(), true);
}

void CZtHtmlTagIterator_Base::StoreName(const char* text, int nameStart, int nameLength) {
    if (nameLength < 0) {
        // A name that did not end on the line is left empty rather than kept
        // from an earlier tag, so no search stops on a half-read name.
        m_tagName.AssignBytes(nullptr, 0);
        return;
    }
    const auto length = static_cast<unsigned>(nameLength);
    const char* name = text + nameStart;
    // Names repeat from tag to tag (td, /td, td ...): keep an equal one. They
    // are a few bytes long, too short to be worth a call of memcmp.
    if (m_tagName.GetLength() == length) {
        const char* stored = m_tagName.GetText();
        unsigned same = 0;
        while (same < length && stored[same] == name[same]) {
            ++same;
        }
        if (same == length) {
            return;
        }
    }
    m_tagName.AssignBytes(name, length);
}

// The tags in between are scanned as NextTag would scan them one call after
// the other, without storing each: only the tag stood on in the end, and the
// name of the last tag passed over, reach the fields.
bool CZtHtmlTagIterator_Base::ScanTo(const char* name, bool passLines) {
    CZtAbstractHtmlSource* source = GetSource();
    if (source == nullptr) {
        return false;
    }
    const int count = source->GetLineCount();
    int line = m_line < 0 ? 0 : m_line;
    if (line >= count) {
        return false;
    }
    // Every NextTag starts seeking; the scan only ever goes on from a tag
    // found while seeking, so one mode serves the whole search.
    Mode mode = Mode::Seeking;
    // Only the first line continues behind the previous tag; the ones after
    // it are scanned from their start (also when the first had no text).
    int p = m_tagEnd < 0 ? 0 : m_tagEnd + 1;
    passLines = passLines && LinesMayBePassed(name);
    const int firstLine = line;
    bool passedUnread = false;  // a line was passed over without reading its tags
    for (; line < count; ++line, p = 0) {
        int length = 0;
        const char* text = source->GetLine(line, length);
        if (text == nullptr || length <= 0) {
            continue;
        }
        // The line the search starts in is read as it is: that is where a
        // search mostly ends (a row's cells, its closing tag).
        if (passLines && p == 0 && line != firstLine && mode == Mode::Seeking &&
            !MayHoldName(text, length, 0, name)) {
            passedUnread = true;
            continue;
        }
        TagSpan tag;
        bool passed = false;  // a tag of this line was passed over, its name not stored
        while (p < length) {
            const int open = FindTagOpener(text, length, p, mode);
            if (open < 0) {
                break;
            }
            ReadTagSpan(text, length, open + 1, tag);
            bool found = name == nullptr;
            if (!found) {
                const int match = AsciiNameMatch(text, tag, name);
                if (match < 0) {
                    // As CompareNoCase: the sizes of the blocks past the texts'
                    // terminators never change the answer.
                    StoreName(text, tag.nameStart, tag.nameLength);
                    found = CZtString::CompareText(m_tagName.GetText(), name, -1, true, 0, 0) == 0;
                    passed = false;
                } else {
                    found = match == 1;
                    passed = true;
                }
            }
            if (found) {
                StoreName(text, tag.nameStart, tag.nameLength);
                m_nameBytes = tag.nameLength < 0 ? 0 : tag.nameLength;
                m_line = line;
                m_tagStart = tag.start;
                m_tagEnd = tag.end;
                m_attrStart = -1;
                m_attrEnd = -1;
                m_tagKind = tag.kind;
                return true;
            }
            p = tag.end + 1;
        }
        if (passed) {
            StoreName(text, tag.nameStart, tag.nameLength);
        }
    }
    if (passedUnread) {
        // The last tag passed, whose name m_tagName must keep, may lie in a
        // line that was not read: the search is made again reading every
        // line. Only a search that runs out pays this; the place it started
        // from is still in m_line and m_tagEnd.
        return ScanTo(name, false);
    }
    ForgetTag();
    return false;
}

bool CZtHtmlTagIterator_Base::FindClosingTag() {
    // The name as a text of its own, since the search overwrites m_tagName;
    // a short one needs no storage from the heap.
    char shortName[32];
    CZtString longName;
    const char* name = shortName;
    if (m_tagName.GetLength() < sizeof shortName) {
        std::memcpy(shortName, m_tagName.GetText(), m_tagName.GetLength() + 1);
    } else {
        longName = m_tagName;
        name = longName.GetText();
    }
    int depth = 1;
    while (ScanTo(name, true)) {
        if (m_tagKind == kOpening) {
            ++depth;
        } else if (m_tagKind == kClosing && --depth == 0) {
            return true;
        }
    }
    return false;
}

// ---- the iterator over a given source ----

CZtHtmlTagIterator::CZtHtmlTagIterator(CZtAbstractHtmlSource* source, bool ownsSource)
    : m_source(source), m_ownsSource(ownsSource) {}

CZtHtmlTagIterator::CZtHtmlTagIterator(const CZtHtmlTagIterator& other)
    : CZtHtmlTagIterator_Base(other), m_source(other.m_source), m_ownsSource(false) {}

CZtHtmlTagIterator& CZtHtmlTagIterator::operator=(const CZtHtmlTagIterator& other) {
    if (this == &other) {
        return *this;
    }
    CZtHtmlTagIterator_Base::operator=(other);
    if (m_source != other.m_source) {
        if (m_ownsSource) {
            delete m_source;
        }
        m_source = other.m_source;
        m_ownsSource = false;
    }
    return *this;
}

CZtHtmlTagIterator::~CZtHtmlTagIterator() {
    if (m_ownsSource) {
        delete m_source;
    }
}

CZtAbstractHtmlSource* CZtHtmlTagIterator::GetSource() const {
    return m_source;
}

int CZtHtmlTagIterator::OffsetOf(int position) const {
    if (m_source == nullptr || m_line < 0 || m_line >= m_source->GetLineCount() || m_tagStart < 0 ||
        m_tagEnd < 0) {
        return -1;
    }
    unsigned offset = 0;
    if (!m_source->OffsetOfPosition(m_line, static_cast<unsigned>(position), offset)) {
        return -1;
    }
    return static_cast<int>(offset);
}

int CZtHtmlTagIterator::TagStartOffset() const {
    return OffsetOf(m_tagStart);
}

int CZtHtmlTagIterator::TagEndOffset() const {
    return OffsetOf(m_tagEnd);
}
