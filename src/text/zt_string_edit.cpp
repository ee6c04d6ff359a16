// In-place edits and substrings of CZtString. Cut points move to character
// boundaries so that no edit leaves half a UTF-8 sequence behind.
#include <cstring>

#include "text/encodings.h"
#include "text/zt_string.h"

namespace {

// Bytes 0x80 to 0xBF appear in UTF-8 only after a lead byte, so a cut placed just before one would
// split a character. The cast matters: where char is signed, these bytes are negative and the
// range test would fail.
bool IsContinuation(char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0xBF;
}

}  // namespace

// Works in two passes over the same buffer: the trailing pass writes terminators, the leading pass
// only counts, and one move at the end closes the gap. For "  ab " end goes from 5 to 4 and start
// to 2, and three bytes move to the front: two letters and the terminator.
void CZtString::Trim() {
    if (m_data == nullptr || m_length == 0) {
        return;
    }
    unsigned end = m_length;
    // Trailing side: step back to the start of the last well-formed character;
    // bytes that begin none are passed over and go with white space before them.
    while (end > 0) {
        unsigned at = end;
        unsigned short unit = 0;
        bool found = false;
        while (at > 0 && !found) {
            --at;
            found = DecodeUtf8Char(m_data + at, end - at, &unit) > 0;
        }
        // Not found means that no byte before end begins a character, so there is nothing left to
        // judge as white space.
        if (!found || !IsTrimSpace(unit)) {
            break;
        }
        m_data[at] = 0;
        end = at;
    }
    // Text that was all white space is already empty here, so this loop meets the terminator at
    // once.
    unsigned start = 0;
    while (start < m_size) {
        unsigned short unit = 0;
        int len = DecodeUtf8Char(m_data + start, m_size - start, &unit);
        if (len < 0 || !IsTrimSpace(unit)) {
            break;  // another character, an ill-formed byte or the terminator
        }
        start += static_cast<unsigned>(len);
    }
    // Nothing was trimmed, so the cached UTF-16 form still matches and is kept.
    if (start == 0 && end == m_length) {
        return;
    }
    DropWide();
    unsigned length = static_cast<unsigned>(std::strlen(m_data + start));
    std::memmove(m_data, m_data + start, length + 1);
    m_length = length;
}

// Compares single bytes, not characters, against the bytes of set.
void CZtString::TrimRight(const char* set) {
    if (set == nullptr || m_length == 0) {
        return;
    }
    unsigned end = m_length;
    // A NUL byte would match the set's own terminator under strchr.
    while (end > 0 && m_data[end - 1] != 0 && std::strchr(set, m_data[end - 1]) != nullptr) {
        --end;
    }
    if (end == m_length) {
        return;
    }
    DropWide();
    m_data[end] = 0;
    m_length = end;
}

void CZtString::RemoveAll(const char* what) {
    DropWide();
    if (m_length == 0 || what == nullptr || what[0] == 0) {
        return;
    }
    unsigned whatLength = static_cast<unsigned>(std::strlen(what));
    char* from = m_data;
    while (char* hit = std::strstr(from, what)) {
        unsigned at = static_cast<unsigned>(hit - m_data);
        // The + 1 takes the terminator along. Removing "ab" from "aabb" hits at 1 and moves 4 - 1
        // - 2 + 1 = 2 bytes, leaving "ab", which is not searched again.
        std::memmove(hit, hit + whatLength, m_length - at - whatLength + 1);
        m_length -= whatLength;
        from = hit;  // on from the cut: a match the cut brings together stays
    }
}

// The backslash goes too: a\b\c becomes a\b. A byte scan is enough, since no byte of a multi-byte
// UTF-8 sequence is below 0x80.
bool CZtString::CutAtLastBackslash() {
    for (unsigned i = m_length; i > 0; --i) {
        if (m_data[i - 1] == '\\') {
            DropWide();
            m_data[i - 1] = 0;
            m_length = i - 1;
            return true;
        }
    }
    return false;
}

bool CZtString::TruncateAt(unsigned offset) {
    if (offset >= m_length) {
        return false;
    }
    // Backs up to the lead byte, so the result may be shorter than offset. With bytes 61 C3 A9 and
    // offset 2 the cut falls at 1.
    while (offset > 0 && IsContinuation(m_data[offset])) {
        --offset;
    }
    DropWide();
    m_data[offset] = 0;
    m_length = offset;
    return true;
}

bool CZtString::TruncateToChars(unsigned n) {
    // A character takes at least one byte, so n at or above the byte length cannot cut anything.
    if (n >= m_length) {
        return false;
    }
    return TruncateAt(ByteCountOfChars(GetText(), n));
}

// Offsets are in bytes and are only clamped, not moved to character boundaries. The source must
// not lie in this string's own storage, which may be reallocated and shifted before the copy.
void CZtString::Replace(unsigned pos, unsigned count, const char* bytes, unsigned n) {
    DropWide();
    if (bytes == nullptr) {
        n = 0;
    }
    if (pos > m_length) {
        pos = m_length;
    }
    // Needs pos clamped first, or the subtraction would wrap.
    if (count > m_length - pos) {
        count = m_length - pos;
    }
    unsigned needed = RoomFor(uint64_t(m_length) + 1 + n - count);
    if (needed > m_size) {
        Reserve(needed, true);
    }
    // In "abcdef", replacing 3 bytes at 2 by one leaves a tail of 1: "f" moves from 5 to 3. The
    // terminator is not in the tail and is written last.
    unsigned tail = m_length - pos - count;
    std::memmove(m_data + pos + n, m_data + pos + count, tail);
    if (n > 0) {
        std::memcpy(m_data + pos, bytes, n);
    }
    m_length = m_length - count + n;
    m_data[m_length] = 0;
}

void CZtString::MidInto(CZtString& out, unsigned start, unsigned count, bool toEnd) const {
    // Assigning to itself would overwrite the bytes being read, so the part is built in a separate
    // string first.
    if (&out == this) {
        CZtString part;
        MidInto(part, start, count, toEnd);
        out.Assign(part);
        return;
    }
    if (start > m_length) {
        start = m_length;
    }
    unsigned available = m_length - start;
    unsigned n = toEnd || count > available ? available : count;
    if (n == 0) {
        out.Reset(1);
        return;
    }
    // A start inside a character moves forward, dropping that character, while an end inside one
    // moves forward to include it.
    while (start < m_length && IsContinuation(m_data[start])) {
        ++start;
    }
    // The end moved with the start; bytes past the terminator are never copied.
    if (n > m_length - start) {
        n = m_length - start;
    }
    while (start + n < m_length && IsContinuation(m_data[start + n])) {
        ++n;
    }
    const void* nul = std::memchr(m_data + start, 0, n);
    unsigned copied = nul != nullptr
                          ? static_cast<unsigned>(static_cast<const char*>(nul) - (m_data + start))
                          : n;
    out.AssignBytes(m_data + start, copied);
}

CZtString CZtString::Mid(int start, int count) const {
    unsigned from = start < 0 ? 0 : static_cast<unsigned>(start);
    unsigned n = count < 0 ? 0 : static_cast<unsigned>(count);
    unsigned available = from < m_length ? m_length - from : 0;
    if (n > available) {
        n = available;
    }
    if (from == 0 && n == m_length) {
        return CZtString(*this);
    }
    CZtString result;
    MidInto(result, from, n, false);
    return result;
}

// Counts bytes. For 61 C3 A9, Right(1) starts on A9, MidInto steps past it, and the result is
// empty.
CZtString CZtString::Right(int n) const {
    unsigned k = n < 0 ? 0 : static_cast<unsigned>(n);
    if (k > m_length) {
        k = m_length;
    }
    return Mid(static_cast<int>(m_length - k), static_cast<int>(k));
}
