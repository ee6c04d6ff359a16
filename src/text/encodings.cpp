/*
 * Converts single characters between UTF-8, UTF-16, Latin-1 and Windows-1252, checks whole texts
 * and classifies UTF-16 units by table. UTF-8 input goes through Utf8SequenceLength for the
 * length, a check against the bytes available, IsLegalUtf8Sequence and then DecodeLegal, and that
 * order keeps reads inside the buffer. Readers report malformed input through their return value,
 * while encoders substitute U+FFFD for values beyond U+10FFFF.
 */
#include "text/encodings.h"

#include "text/unicode_tables.h"

namespace {

// Code points of Windows-1252 bytes 0x80-0x9F; 0 marks the five bytes the code
// page leaves undefined.
constexpr char16_t kCp1252Controls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool IsContinuation(unsigned char b) {
    return b >= 0x80 && b <= 0xBF;
}

// Code point of a sequence already known to be legal.
char32_t DecodeLegal(const unsigned char* p, unsigned n) {
    switch (n) {
        case 1:
            return p[0];
        case 2:
            return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3:
            return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        default:
            return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                   (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

}  // namespace

// Judges by the lead byte alone. A stray continuation byte gives 1, and 5 and 6 are lengths that
// IsLegalUtf8Sequence refuses, so the result needs that check before decoding.
unsigned Utf8SequenceLength(unsigned char lead) {
    if (lead < 0xC0) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    if (lead < 0xF0) {
        return 3;
    }
    if (lead < 0xF8) {
        return 4;
    }
    if (lead < 0xFC) {
        return 5;
    }
    return 6;
}

// n must be the length Utf8SequenceLength gives for p[0], with n bytes readable. The lead is not
// compared with n here: a lone 0xE2 with n of 1 would pass.
bool IsLegalUtf8Sequence(const unsigned char* p, unsigned n) {
    if (p == nullptr || n < 1 || n > 4) {
        return false;
    }
    if (n == 4 && !IsContinuation(p[3])) {
        return false;
    }
    if (n >= 3 && !IsContinuation(p[2])) {
        return false;
    }
    // The second byte's range narrows for four leads. E0 80 80 is refused because 0x80 is below
    // 0xA0, while E0 A0 80, which is U+0800, passes.
    if (n >= 2) {
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        switch (p[0]) {
            case 0xE0:
                low = 0xA0;  // overlong below U+0800
                break;
            case 0xF0:
                low = 0x90;  // overlong below U+10000
                break;
            case 0xED:
                high = 0x9F;  // surrogates
                break;
            case 0xF4:
                high = 0x8F;  // above U+10FFFF
                break;
            default:
                break;
        }
        if (p[1] < low || p[1] > high) {
            return false;
        }
    }
    // Refuses continuation bytes as leads, C0 and C1, which could only start overlong forms, and
    // leads above F4, which lie beyond U+10FFFF.
    return !(p[0] >= 0x80 && p[0] <= 0xC1) && p[0] <= 0xF4;
}

bool IsValidUtf8(const char* p, unsigned n) {
    if (p == nullptr) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    unsigned pos = 0;
    while (pos < n) {
        unsigned len = Utf8SequenceLength(bytes[pos]);
        // The length test comes first so that a sequence cut off by the end is refused without
        // reading past n. As pos is below n, the subtraction cannot wrap.
        if (len > n - pos || !IsLegalUtf8Sequence(bytes + pos, len)) {
            return false;
        }
        pos += len;
    }
    return true;
}

// Yields a single UTF-16 unit, so a code point above U+FFFF becomes U+FFFD but still returns its
// full length: F0 9F 98 80 gives 0xFFFD and 4. Bad or missing input also stores U+FFFD and returns
// -1; a null pointer stores nothing.
int DecodeUtf8Char(const char* p, unsigned avail, unsigned short* unit) {
    if (p == nullptr || unit == nullptr) {
        return -1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    // No byte may be read when none is available.
    unsigned len = avail == 0 ? 1 : Utf8SequenceLength(bytes[0]);
    if (len > avail || !IsLegalUtf8Sequence(bytes, len)) {
        *unit = 0xFFFD;
        return -1;
    }
    char32_t cp = DecodeLegal(bytes, len);
    *unit =
        (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? 0xFFFD : static_cast<unsigned short>(cp);
    return static_cast<int>(len);
}

// Counts the bytes of the first n characters, or of the whole text if it ends sooner. For C3 A9
// 61, n of 1 gives 2 and n of 2 gives 3.
unsigned ByteCountOfChars(const char* text, unsigned n) {
    if (text == nullptr || n == 0) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    unsigned count = 0;
    unsigned chars = 0;
    for (; bytes[count] != 0; ++count) {
        if (IsContinuation(bytes[count])) {
            continue;
        }
        if (chars == n) {
            break;  // the n-th character and its continuation bytes are counted
        }
        ++chars;
        // An ASCII character is complete in one byte, so stray continuation bytes after it are not
        // added to the count.
        if (chars == n && bytes[count] < 0x80) {
            return count + 1;
        }
    }
    return count;
}

// Looks at bytes singly, so UTF-8 continuation bytes match too: C3 80 gives true because of its
// 0x80. True therefore does not by itself rule out UTF-8.
bool HasCp1252Bytes(const char* text) {
    if (text == nullptr) {
        return false;
    }
    for (const auto* b = reinterpret_cast<const unsigned char*>(text); *b != 0; ++b) {
        if (*b >= 0x80 && *b <= 0x9F && kCp1252Controls[*b - 0x80] != 0) {
            return true;
        }
    }
    return false;
}

CharCategory GetCharCategory(unsigned short unit) {
    // The high byte picks a block and the low byte an entry in it. Block numbers start at 1, and 0
    // is not handled here, so g_CategoryStage must hold no 0, unlike g_CaseStage.
    unsigned block = g_CategoryStage[unit >> 8];
    return static_cast<CharCategory>(g_CategoryBlocks[block - 1][unit & 0xFF]);
}

bool IsTrimSpace(unsigned short unit) {
    // Tab to carriage return are control characters in Unicode, not separators, so the category
    // test below would miss them.
    if (unit >= 0x0009 && unit <= 0x000D) {
        return true;
    }
    CharCategory category = GetCharCategory(unit);
    return category == kCatZs || category == kCatZl || category == kCatZp;
}

// Folds one unit at a time and only those of category Lu. A 0 in either case table means there is
// no mapping, and the unit comes back unchanged.
unsigned short FoldCase(unsigned short unit) {
    if (GetCharCategory(unit) != kCatLu) {
        return unit;
    }
    unsigned block = g_CaseStage[unit >> 8];
    if (block == 0) {
        return unit;
    }
    unsigned short lower = g_CaseBlocks[block - 1][unit & 0xFF];
    return lower != 0 ? lower : unit;
}

unsigned Latin1ToUtf8(unsigned char b, char* out) {
    if (b < 0x80) {
        out[0] = static_cast<char>(b);
        return 1;
    }
    // The top two bits go into the lead and the low six into the second byte: 0xE9 becomes C3 A9.
    // out needs room for two bytes.
    out[0] = static_cast<char>(0xC0 | (b >> 6));
    out[1] = static_cast<char>(0x80 | (b & 0x3F));
    return 2;
}

// out needs room for three bytes: 0x80 maps to U+20AC and becomes E2 82 AC. A byte the code page
// leaves undefined becomes a question mark.
unsigned Cp1252ToUtf8(unsigned char b, char* out) {
    if (b >= 0x80 && b <= 0x9F) {
        char16_t cp = kCp1252Controls[b - 0x80];
        if (cp == 0) {
            out[0] = '?';
            return 1;
        }
        return EncodeUtf8(cp, out);
    }
    return Latin1ToUtf8(b, out);
}

// Returns the units consumed, or 0 for empty input or an unpaired surrogate, with *cp untouched.
// D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
unsigned ReadUtf16(const char16_t* p, unsigned avail, char32_t* cp) {
    if (p == nullptr || avail == 0) {
        return 0;
    }
    char16_t unit = p[0];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (avail < 2 || p[1] < 0xDC00 || p[1] > 0xDFFF) {
            return 0;
        }
        *cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
        return 2;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return 0;
    }
    *cp = unit;
    return 1;
}

// Needs terminated text; null counts as well formed.
bool IsWellFormedUtf16(const char16_t* text) {
    if (text == nullptr) {
        return true;
    }
    for (const char16_t* p = text; *p != 0;) {
        const bool high = *p >= 0xD800 && *p <= 0xDBFF;
        if (high && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            p += 2;  // a pair; the terminator is no low surrogate, so p[1] exists
        } else if (high || (*p >= 0xDC00 && *p <= 0xDFFF)) {
            return false;
        } else {
            ++p;
        }
    }
    return true;
}

unsigned Utf8EncodedLength(char32_t cp) {
    if (cp < 0x80) {
        return 1;
    }
    if (cp < 0x800) {
        return 2;
    }
    // Values beyond U+10FFFF count as 3 because EncodeUtf8 writes U+FFFD for them, so the two must
    // change together.
    if (cp < 0x10000 || cp > 0x10FFFF) {
        return 3;
    }
    return 4;
}

unsigned EncodeUtf8(char32_t cp, char* out) {
    if (cp > 0x10FFFF) {
        cp = 0xFFFD;
    }
    unsigned len = Utf8EncodedLength(cp);
    static constexpr unsigned char kLeadMarks[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    // Fills from the last byte backwards, six bits at a time; what remains of cp then fits beside
    // the lead mark.
    for (unsigned i = len - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = static_cast<char>(kLeadMarks[len] | cp);
    return len;
}

// Returns 0 for empty, truncated and illegal input alike, leaving *cp untouched.
unsigned ReadUtf8(const char* p, unsigned avail, char32_t* cp) {
    if (p == nullptr || avail == 0) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    unsigned len = Utf8SequenceLength(bytes[0]);
    if (len > avail || !IsLegalUtf8Sequence(bytes, len)) {
        return 0;
    }
    *cp = DecodeLegal(bytes, len);
    return len;
}

unsigned Utf16EncodedLength(char32_t cp) {
    return cp >= 0x10000 && cp <= 0x10FFFF ? 2 : 1;
}

unsigned EncodeUtf16(char32_t cp, char16_t* out) {
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
        // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
        // 0x200, give DE00.
        out[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        return 2;
    }
    bool unrepresentable = cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF);
    out[0] = unrepresentable ? char16_t(0xFFFD) : static_cast<char16_t>(cp);
    return 1;
}

// Returns the units written and adds no terminator. It stops at the first illegal or truncated
// sequence, or when the next character does not fit, and the result does not tell which.
unsigned Utf8ToUtf16(const char* p, unsigned n, char16_t* out, unsigned room) {
    unsigned read = 0;
    unsigned written = 0;
    while (read < n) {
        char32_t cp = 0;
        unsigned len = ReadUtf8(p + read, n - read, &cp);
        // Checking the whole character's length keeps a surrogate pair from being split: with one
        // unit of room left, U+1F600 is not written at all.
        if (len == 0 || Utf16EncodedLength(cp) > room - written) {
            break;
        }
        written += EncodeUtf16(cp, out + written);
        read += len;
    }
    return written;
}
