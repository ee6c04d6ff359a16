// The byte classes of the tag scanner. They are fixed sets of ASCII bytes, so
// they hold for any encoding that keeps ASCII as it is (UTF-8, Windows-1252,
// ISO-8859-1): lines are scanned as raw bytes.
#pragma once

namespace tabulon::html {

// Only these four: a form feed or a non-breaking space is an ordinary byte.
inline bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

// A `<` starts a tag only when one of these follows it.
inline bool IsTagOpenerByte(char c) {
    return c == '/' || c == '!' || c == '?' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool IsQuoteByte(char c) {
    return c == '"' || c == '\'';
}

// A tag name ends at one of these when no quote is open.
inline bool EndsTagName(char c) {
    return IsHtmlSpace(c) || c == '/' || c == '>';
}

// An attribute name ends at one of these.
inline bool EndsAttributeName(char c) {
    return c == '=' || IsHtmlSpace(c);
}

}  // namespace tabulon::html
