// Comparisons and the suffix test of CZtString.
#include <cstring>

#include "text/encodings.h"
#include "text/zt_string.h"

namespace {

bool IsContinuation(unsigned char b) {
    return b >= 0x80 && b <= 0xBF;
}

// One step of the case-insensitive walk: the folded unit at p and the bytes it
// takes. An exhausted text reads as its terminator and takes nothing.
unsigned short FoldedUnitAt(const char* p, unsigned avail, unsigned* len) {
    if (avail == 0) {
        *len = 0;
        return 0;
    }
    unsigned short unit = 0;
    int decoded = DecodeUtf8Char(p, avail, &unit);
    *len = decoded > 0 ? static_cast<unsigned>(decoded) : 1;  // an ill-formed byte is one U+FFFD
    return FoldCase(unit);
}

// FoldCase of a unit below 0x80: only A-Z are uppercase letters there. Tag
// and attribute names are ASCII, so most steps of the walk end here instead
// of in the decoder and the case tables.
int FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

int CompareFolded(const char* a, const char* b, int maxBytes, unsigned sizeA, unsigned sizeB) {
    if (sizeA == 0) {
        sizeA = static_cast<unsigned>(std::strlen(a) + 1);
    }
    if (sizeB == 0) {
        sizeB = static_cast<unsigned>(std::strlen(b) + 1);
    }
    unsigned consumed = 0;
    for (;;) {
        unsigned lenA = 1;
        unsigned lenB = 1;
        int unitA = 0;
        int unitB = 0;
        const auto byteA = static_cast<unsigned char>(sizeA != 0 ? *a : 0x80);
        const auto byteB = static_cast<unsigned char>(sizeB != 0 ? *b : 0x80);
        if ((byteA | byteB) < 0x80) {
            // Two single-byte characters: what the decoder would give, folded.
            unitA = FoldAscii(byteA);
            unitB = FoldAscii(byteB);
        } else {
            unitA = FoldedUnitAt(a, sizeA, &lenA);
            unitB = FoldedUnitAt(b, sizeB, &lenB);
        }
        if (unitA != unitB) {
            return unitA - unitB;
        }
        if (lenA == 0 || *a == 0) {
            return 0;
        }
        a += lenA;
        sizeA -= lenA;
        b += lenB;
        sizeB -= lenB;
        consumed += lenA;
        if (maxBytes != -1 && consumed >= static_cast<unsigned>(maxBytes)) {
            return 0;
        }
    }
}

}  // namespace

int CZtString::CompareText(const char* a, const char* b, int maxBytes, bool ignoreCase,
                           unsigned sizeA, unsigned sizeB) {
    if (a == nullptr) {
        return b != nullptr ? -1 : 0;
    }
    if (b == nullptr) {
        return 1;
    }
    if (ignoreCase) {
        return CompareFolded(a, b, maxBytes, sizeA, sizeB);
    }
    if (maxBytes != -1) {
        return std::strncmp(a, b, static_cast<size_t>(maxBytes));
    }
    const auto* ua = reinterpret_cast<const unsigned char*>(a);
    const auto* ub = reinterpret_cast<const unsigned char*>(b);
    for (;; ++ua, ++ub) {
        if (*ua != *ub) {
            return *ua < *ub ? -1 : 1;
        }
        if (*ua == 0) {
            return 0;
        }
    }
}

int CZtString::Compare(const char* text) const {
    if (text == nullptr) {
        return 1;
    }
    if (IsValidUtf8(text, RoomFor(std::strlen(text)))) {
        return CompareText(GetText(), text, -1, false, 0, 0);
    }
    CZtString accepted(text);
    return CompareText(GetText(), accepted.GetText(), -1, false, 0, 0);
}

int CZtString::CompareNoCase(const CZtString& other) const {
    return CompareText(GetText(), other.GetText(), -1, true, m_size, other.m_size);
}

bool CZtString::EndsWith(const CZtString& suffix) const {
    if (suffix.m_length > m_length) {
        return false;
    }
    const char* tail = GetText() + (m_length - suffix.m_length);
    if (IsContinuation(static_cast<unsigned char>(*tail))) {
        return false;  // the suffix would begin inside a character
    }
    return std::strncmp(tail, suffix.GetText(), suffix.m_length) == 0;
}
