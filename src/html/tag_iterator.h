// A forward scanner over the tags of an HTML source: it stands on one tag at
// a time, knows its line, its ends within the line, its kind and its name, and
// steps through the tag's attributes. A scanner, not a parser: no tree, no
// character references decoded, no special contents for script or style;
// comments are skipped, and a tag is expected to end on the line where it
// begins.
//
// Names and values are the raw bytes of the file (quotes removed from values,
// nothing unescaped or decoded); the searches compare names with
// CompareNoCase, so ASCII names match in any letter case.
//
// An iterator and its source belong to one thread. Copies share the source
// and with it the source's line buffer: use them one after the other, never
// interleaved within one operation.
#pragma once

#include "text/zt_string.h"

class CZtAbstractHtmlSource;

class CZtHtmlTagIterator_Base {
  public:
    // Values of m_tagKind.
    static constexpr int kNoTag = 0;        // none found, or the tag did not end on its line
    static constexpr int kOpening = 1;      // <name ...>
    static constexpr int kClosing = 2;      // </name ...>
    static constexpr int kSelfClosing = 3;  // <name .../>

    CZtHtmlTagIterator_Base() = default;
    CZtHtmlTagIterator_Base(const CZtHtmlTagIterator_Base&) = default;
    CZtHtmlTagIterator_Base& operator=(const CZtHtmlTagIterator_Base&) = default;
    virtual ~CZtHtmlTagIterator_Base();                    // 0
    virtual CZtAbstractHtmlSource* GetSource() const = 0;  // 1

    // Places the scan position at an absolute offset: the next NextTag
    // examines the bytes after the one at `offset` (a line's first byte is
    // answered with the line before, so the scan then begins at that byte).
    // An offset at or past the end makes the next scan start from the top.
    // Forgets the current tag; the strings keep their values.
    void SetPosition(unsigned offset);
    // Moves to the next tag. A tag that does not end on its line counts as
    // found with kind kNoTag, m_tagEnd on the line's last byte, and the name
    // it has if the name ends on the line, else an empty name (so that no
    // search matches it). False when the source runs out; the iterator is
    // then in the no-tag state, and a further call starts from the top.
    bool NextTag();
    // NextTag until a tag of that name (any kind) is found.
    bool NextTagNamed(const CZtString& name);
    // Moves to the next attribute of the current tag that has a value;
    // attributes without `=` are passed over. After the last one it answers
    // false and the next call begins again with the first.
    bool NextAttribute();
    bool NextAttributeNamed(const CZtString& name);
    // Moves to the tag of the current name that balances the current one by
    // nesting depth (openings count up, closings down, whatever the current
    // tag's own kind). False when the source ends first.
    bool FindClosingTag();

    // The conversion reads these directly. Positions are byte positions in
    // the text of line m_line as the source's GetLine delivers it; -1: none.
    int m_line = -1;
    int m_tagStart = -1;  // the `<`
    // The tag's `>`; the line's last byte for a tag that does not end on its
    // line; after SetPosition, the position after which the next scan begins.
    int m_tagEnd = -1;
    int m_attrStart = -1;  // first byte of the current attribute's name
    // Where the current attribute's value ends: its closing quote, its last
    // byte when unquoted, the `=` when empty. -1 before the first attribute.
    int m_attrEnd = -1;
    int m_tagKind = kNoTag;
    CZtString m_tagName;  // as written, without `<` or `</`
    CZtString m_attrName;
    CZtString m_attrValue;  // quotes removed, nothing else changed

  private:
    // Bytes the current tag's name takes in its line. The stored name can be
    // shorter (a text that starts with a zero byte is stored empty), and the
    // first attribute is looked for behind the name as written.
    int m_nameBytes = 0;
    void ForgetTag();
    // NextTag until a tag named `name` (any tag when null) is found;
    // `passLines`: lines that cannot hold such a tag may be skipped unread.
    bool ScanTo(const char* name, bool passLines);
    // m_tagName from the nameLength bytes at text + nameStart; -1: empty.
    void StoreName(const char* text, int nameStart, int nameLength);
};

// The iterator over a given source, which it owns when asked to.
class CZtHtmlTagIterator : public CZtHtmlTagIterator_Base {
  public:
    // REQUIRES: `source` outlives the iterator unless `ownsSource`, in which
    // case the iterator deletes it.
    CZtHtmlTagIterator(CZtAbstractHtmlSource* source, bool ownsSource);
    // A copy stands where the original stands and shares its source, but
    // never owns it.
    CZtHtmlTagIterator(const CZtHtmlTagIterator& other);
    // As the copy; a source this iterator owns is deleted first unless it is
    // the very source `other` walks (ownership then stays here).
    CZtHtmlTagIterator& operator=(const CZtHtmlTagIterator& other);
    ~CZtHtmlTagIterator() override;

    CZtAbstractHtmlSource* GetSource() const override;

    // Absolute offsets of the current tag's `<` and of its m_tagEnd; -1 when
    // there is no tag or the source refuses the position. Offsets are unsigned
    // 32-bit: from 2 GiB up they read as negative ints, so callers that cut
    // files take the result as unsigned (-1 then reads as 0xFFFFFFFF, beyond
    // every such file).
    int TagStartOffset() const;
    int TagEndOffset() const;

    CZtAbstractHtmlSource* m_source = nullptr;
    bool m_ownsSource = false;

  private:
    int OffsetOf(int position) const;
};
