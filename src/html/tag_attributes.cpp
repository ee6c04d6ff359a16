/*
 * Steps through the name=value pairs of one tag within one line, resuming each time behind the
 * pair returned last. The free functions work on a bare line and the tag's positions; the
 * iterator's methods fetch the line from the source and carry the cursor between calls in
 * m_attrStart and m_attrEnd. ScanTo sets both to -1 when it lands on a tag, so reading begins at
 * that tag's first attribute.
 */
#include <algorithm>

#include "html/attribute_scan.h"
#include "html/char_classes.h"
#include "html/html_source.h"
#include "html/tag_iterator.h"

namespace tabulon::html {

bool NextAttributeIn(const char* text, int length, int tagStart, int nameBytes, int tagEnd,
                     AttributeCursor& at, CZtString& attrName, CZtString& attrValue) {
    // No byte after the tag's end is examined; the fields are public, so the
    // end is also kept inside the line.
    const int end = std::min(tagEnd, length - 1);
    int p = at.end == -1 ? tagStart + nameBytes + 1 : at.end + 1;
    // Set again only on success: after a false return the same cursor starts over at the first
    // attribute, so callers must stop at the first false.
    at.start = -1;
    at.end = -1;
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
        // Taking the first byte untested makes every round advance. At the closing > it moves p
        // past end, which ends the scan with attrName already overwritten.
        const int nameStart = p++;
        while (p <= end && !EndsAttributeName(text[p])) {
            ++p;
        }
        attrName.AssignBytes(text + nameStart, static_cast<unsigned>(p - nameStart));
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
            // For href=> the value is empty and the cursor rests on the =, so the next call begins
            // at the >.
            attrValue.AssignBytes(nullptr, 0);
            at.start = nameStart;
            at.end = p;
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
            // A quote right after a backslash does not close the value; the backslash stays in it.
            while (p <= end && (text[p] != quote || text[p - 1] == '\\')) {
                ++p;
            }
            if (p > end) {
                return false;
            }
            valueEnd = p;
            at.end = p;
        } else {
            while (p < end && !IsHtmlSpace(text[p])) {
                ++p;
            }
            valueEnd = p;
            // For x=1> with x at 3, valueEnd is 6 and at.end is 5, so the next call begins at the
            // >.
            at.end = p - 1;
        }
        attrValue.AssignBytes(text + valueStart, static_cast<unsigned>(valueEnd - valueStart));
        at.start = nameStart;
        return true;
    }
}

// Of duplicate names the first wins; on a miss, name and value keep what was read last.
bool FindAttributeIn(const char* text, int length, int tagStart, int nameBytes, int tagEnd,
                     const CZtString& wanted, CZtString& name, CZtString& value) {
    AttributeCursor at;
    while (NextAttributeIn(text, length, tagStart, nameBytes, tagEnd, at, name, value)) {
        if (name.CompareNoCase(wanted) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace tabulon::html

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
    tabulon::html::AttributeCursor at{m_attrStart, m_attrEnd};
    const bool found = tabulon::html::NextAttributeIn(text, length, m_tagStart, m_nameBytes,
                                                      m_tagEnd, at, m_attrName, m_attrValue);
    m_attrStart = at.start;
    m_attrEnd = at.end;
    return found;
}

// Searches onward from the current attribute, so earlier ones are found only after a search has
// run off the tag and cleared the cursor.
bool CZtHtmlTagIterator_Base::NextAttributeNamed(const CZtString& name) {
    while (NextAttribute()) {
        if (m_attrName.CompareNoCase(name) == 0) {
            return true;
        }
    }
    return false;
}
