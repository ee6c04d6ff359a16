/*
 * Converts path text in both directions between UTF-16 and file system bytes. One direction walks
 * the units and encodes each code point as it is found; the other decodes strictly and carries a
 * rejected byte as a lone low surrogate. Since strict decoding never yields a surrogate itself,
 * the two cannot be confused on the way back.
 */
#include "platform/posix/native_path.h"

#include <cerrno>

namespace platform::posix {
namespace {

void AppendUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Length of the well-formed UTF-8 sequence at s[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the bytes there are not one.
size_t SequenceLength(const unsigned char* s, size_t i, size_t n, char32_t* cp) {
    unsigned char c = s[i];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    // The lead byte gives the length; 0x80..0xC1 gets 0, being continuation bytes or leads that
    // could only start overlong forms.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > n) {
        return 0;
    }
    // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC gives
    // 0x2, then 0x82, then 0x20AC.
    char32_t v = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
            return 0;
        }
        v = (v << 6) | (s[i + k] & 0x3F);
    }
    bool overlong = (len == 3 && v < 0x800) || (len == 4 && v < 0x10000);
    if (overlong || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return 0;
    }
    *cp = v;
    return len;
}

}  // namespace

bool ToNativePath(const char16_t* path, std::string* native) {
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    native->clear();
    for (size_t i = 0; path[i] != 0; ++i) {
        char16_t u = path[i];
        if (u == u'\\') {
            native->push_back('/');
        } else if (IsHigh(u) && IsLow(path[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The look at path[i + 1] meets at
            // worst the terminator, which is no low surrogate.
            AppendUtf8(0x10000 + ((char32_t(u) - 0xD800) << 10) + (path[i + 1] - 0xDC00), native);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            native->push_back(static_cast<char>(u - 0xDC00));
        } else {
            AppendUtf8(u, native);
        }
    }
    return true;
}

std::u16string FromNativeName(const char* name, size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    std::u16string out;
    // Enough for any input: no byte needs more than one unit, and a four-byte sequence takes two.
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        char32_t cp = 0;
        size_t len = SequenceLength(s, i, length, &cp);
        if (len == 0) {
            // Just one byte is consumed, so a good character right after a bad byte survives: E2
            // 41 becomes U+DCE2 and 'A'.
            out.push_back(static_cast<char16_t>(0xDC00 + s[i]));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::u16string FromNativeName(const std::string& name) {
    return FromNativeName(name.data(), name.size());
}

}  // namespace platform::posix
