// The attribute walk of one tag, over the text of the line that holds it:
// the tag iterator's NextAttribute, and the block scanner's look at the
// attributes of the few tags it hands out with one (html/block_scanner.h).
#pragma once

#include "text/zt_string.h"

namespace tabulon::html {

// Where the walk stands in the tag: -1, -1 before the first attribute.
struct AttributeCursor {
    int start = -1;  // first byte of the current attribute's name
    int end = -1;    // where its value ends (see CZtHtmlTagIterator_Base::m_attrEnd)
};

// The tag whose `<` is at text[tagStart], whose name takes nameBytes bytes
// there, and whose end (its `>`, or the line's last byte) is at tagEnd;
// `length` is the line's. Moves `at` to the next attribute with a value and
// stores its name and value; false after the last one (`at` then back before
// the first). No byte after min(tagEnd, length - 1) is looked at.
bool NextAttributeIn(const char* text, int length, int tagStart, int nameBytes, int tagEnd,
                     AttributeCursor& at, CZtString& name, CZtString& value);

// The value of the first attribute named `wanted` (CompareNoCase) of the tag
// above into `value`; false when it has none. `name` is scratch.
bool FindAttributeIn(const char* text, int length, int tagStart, int nameBytes, int tagEnd,
                     const CZtString& wanted, CZtString& name, CZtString& value);

}  // namespace tabulon::html
