#include <algorithm>

#include "html/char_classes.h"
#include "html/html_source.h"
#include "html/tag_iterator.h"

using tabulon::html::EndsAttributeName;
using tabulon::html::IsHtmlSpace;
using tabulon::html::IsQuoteByte;

bool CZtHtmlTagIterator_Base::NextAttribute() {
    CZtAbstractHtmlSource* source = GetSource();
    if (source == nullptr || m_line < 0 || m_line >= source->GetLineCount() || m_tagStart < 0 ||
        m_tagEnd < 0) {
        return false;
    }
    int length = 0;
    const char* text = source->GetLine(m_line, length);
    if (text == nullptr) {
        return false;
    }
    // No byte after the tag's end is examined; the fields are public, so the
    // end is also kept inside the line.
    const int end = std::min(m_tagEnd, length - 1);
    int p = m_attrEnd == -1 ? m_tagStart + m_nameBytes + 1 : m_attrEnd + 1;
    m_attrStart = -1;
    m_attrEnd = -1;
    if (p < 0) {
        return false;
    }
    const auto skipSpace = [&] {
        while (p <= end && IsHtmlSpace(text[p])) {
            ++p;
        }
    };
    for (;;) {
        skipSpace();
        if (p > end) {
            return false;
        }
        const int nameStart = p++;
        while (p <= end && !EndsAttributeName(text[p])) {
            ++p;
        }
        m_attrName.AssignBytes(text + nameStart, static_cast<unsigned>(p - nameStart));
        if (p > end) {
            return false;
        }
        if (IsHtmlSpace(text[p])) {
            ++p;
            skipSpace();
            if (p > end) {
                return false;
            }
            if (text[p] != '=') {
                continue;  // no value: this byte begins the next attribute's name
            }
        }
        // At the `=`.
        if (p + 1 == end) {
            m_attrValue.AssignBytes(nullptr, 0);
            m_attrStart = nameStart;
            m_attrEnd = p;
            return true;
        }
        ++p;
        skipSpace();
        if (p > end) {
            return false;
        }
        int valueStart = p;
        int valueEnd = p;  // one past the value's last byte
        if (IsQuoteByte(text[p])) {
            const char quote = text[p];
            valueStart = ++p;
            while (p <= end && (text[p] != quote || text[p - 1] == '\\')) {
                ++p;
            }
            if (p > end) {
                return false;
            }
            valueEnd = p;
            m_attrEnd = p;
        } else {
            while (p < end && !IsHtmlSpace(text[p])) {
                ++p;
            }
            valueEnd = p;
            m_attrEnd = p - 1;
        }
        m_attrValue.AssignBytes(text + valueStart, static_cast<unsigned>(valueEnd - valueStart));
        m_attrStart = nameStart;
        return true;
    }
}

bool CZtHtmlTagIterator_Base::NextAttributeNamed(const CZtString& name) {
    while (NextAttribute()) {
        if (m_attrName.CompareNoCase(name) == 0) {
            return true;
        }
    }
    return false;
}
