#include "html/tag_iterator.h"

#include <cstring>

#include "html/char_classes.h"
#include "html/html_source.h"

using tabulon::html::EndsTagName;
using tabulon::html::IsQuoteByte;
using tabulon::html::IsTagOpenerByte;

namespace {

enum class Mode { Seeking, InComment };

bool IsCommentCloser(const char* text, int length, int p) {
    return p + 2 < length && text[p] == '-' && text[p + 1] == '-' && text[p + 2] == '>';
}

// Position of the next `-->` at or after p, or -1. Jumps from hyphen to
// hyphen, so a long comment costs one pass.
int FindCommentCloser(const char* text, int length, int p) {
    while (p < length) {
        const void* hit = std::memchr(text + p, '-', static_cast<size_t>(length - p));
        if (hit == nullptr) {
            return -1;
        }
        p = static_cast<int>(static_cast<const char*>(hit) - text);
        if (IsCommentCloser(text, length, p)) {
            return p;
        }
        ++p;
    }
    return -1;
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
    CZtAbstractHtmlSource* source = GetSource();
    if (source == nullptr) {
        return false;
    }
    const int count = source->GetLineCount();
    int line = m_line < 0 ? 0 : m_line;
    if (line >= count) {
        return false;
    }
    Mode mode = Mode::Seeking;
    // Only the first line continues behind the previous tag; the ones after
    // it are scanned from their start (also when the first had no text).
    int p = m_tagEnd < 0 ? 0 : m_tagEnd + 1;
    for (; line < count; ++line, p = 0) {
        int length = 0;
        const char* text = source->GetLine(line, length);
        ForgetTag();
        if (text == nullptr || length <= 0) {
            continue;
        }
        while (p < length) {
            if (mode == Mode::InComment) {
                const int closer = FindCommentCloser(text, length, p);
                if (closer < 0) {
                    break;  // the comment goes on in the next line
                }
                mode = Mode::Seeking;
                p = closer + 3;
                continue;
            }
            const void* hit = std::memchr(text + p, '<', static_cast<size_t>(length - p));
            if (hit == nullptr) {
                break;
            }
            p = static_cast<int>(static_cast<const char*>(hit) - text);
            if (p + 3 < length && text[p + 1] == '!' && text[p + 2] == '-' && text[p + 3] == '-') {
                // The closer is looked for from the last hyphen of `<!--`:
                // `<!--->` is a whole comment, `<!-->` is not.
                mode = Mode::InComment;
                p += 3;
            } else if (p + 1 < length && IsTagOpenerByte(text[p + 1])) {
                ReadTag(line, text, length, p + 1);
                return true;
            } else {
                ++p;
            }
        }
    }
    ForgetTag();
    return false;
}

void CZtHtmlTagIterator_Base::ReadTag(int line, const char* text, int length, int p) {
    m_line = line;
    m_tagStart = p - 1;
    if (text[p] == '/') {
        m_tagKind = kClosing;
        ++p;
    } else {
        m_tagKind = kOpening;
    }
    const int nameStart = p;
    bool nameRead = false;
    char quote = 0;
    for (; p < length; ++p) {
        const char c = text[p];
        if (quote == 0 && !nameRead && EndsTagName(c)) {
            m_tagName.AssignBytes(text + nameStart, static_cast<unsigned>(p - nameStart));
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
            m_tagEnd = p;
            if (m_tagKind == kOpening && text[p - 1] == '/') {
                m_tagKind = kSelfClosing;
            }
            return;
        }
    }
    // The line ended inside the tag. A name that did not end on the line is
    // left empty rather than kept from an earlier tag, so no search stops on
    // a half-read name.
    m_tagKind = kNoTag;
    m_tagEnd = length - 1;
    if (!nameRead) {
        m_tagName.AssignBytes(nullptr, 0);
    }
}

bool CZtHtmlTagIterator_Base::NextTagNamed(const CZtString& name) {
    while (NextTag()) {
        if (m_tagName.CompareNoCase(name) == 0) {
            return true;
        }
    }
    return false;
}

bool CZtHtmlTagIterator_Base::FindClosingTag() {
    const CZtString name(m_tagName);
    int depth = 1;
    while (NextTagNamed(name)) {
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
