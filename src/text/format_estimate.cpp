// The upper bound of a printf result's length that Format reserves from.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "text/format.h"

namespace {

enum class Modifier { kNone, kLong, kSize, kIntSized };

bool IsFlag(char c) {
    return c == '+' || c == '#' || c == '-' || c == '0' || c == ' ';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Decimal digits at p. Saturates instead of wrapping: a width or precision
// beyond int makes the formatter fail, so only staying an upper bound matters.
int64_t ReadNumber(const char*& p) {
    int64_t value = 0;
    while (IsDigit(*p)) {
        if (value <= INT_MAX) {
            value = value * 10 + (*p - '0');
        }
        ++p;
    }
    return value;
}

int ClampToInt(int64_t value) {
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The length the formatter gives one value; numbers are measured, not
// guessed, so locale and platform spellings (nan, (nil)) are covered.
template <typename... T>
int64_t Measure(const char* format, T... values) {
    const int n = std::snprintf(nullptr, 0, format, values...);
    return n < 0 ? 0 : n;
}

long long TakeSigned(Modifier modifier, va_list& args) {
    switch (modifier) {
        case Modifier::kLong:
            return va_arg(args, long);
        case Modifier::kSize:
            return va_arg(args, std::ptrdiff_t);
        default:
            return va_arg(args, int);
    }
}

unsigned long long TakeUnsigned(Modifier modifier, va_list& args) {
    switch (modifier) {
        case Modifier::kLong:
            return va_arg(args, unsigned long);
        case Modifier::kSize:
            return va_arg(args, std::size_t);
        default:
            return va_arg(args, unsigned);
    }
}

// Walks the format, consuming arguments as the formatter will. False when a
// conversion falls outside the rules the walk knows (its arguments could
// not be consumed correctly); total is then meaningless.
bool Walk(const char* p, va_list& args, int64_t& total) {
    total = 0;
    while (*p != 0) {
        if (*p != '%') {
            ++total;
            ++p;
            continue;
        }
        const char* start = p++;
        bool plusOrSpace = false;
        bool hash = false;
        for (; IsFlag(*p); ++p) {
            plusOrSpace = plusOrSpace || *p == '+' || *p == ' ';
            hash = hash || *p == '#';
        }
        int64_t width = 0;
        if (*p == '*') {
            // A negative width is a left-justified one of the same size.
            const int64_t w = va_arg(args, int);
            width = w < 0 ? -w : w;
            ++p;
        } else {
            width = ReadNumber(p);
        }
        bool hasPrecision = false;
        int64_t precision = 0;
        if (*p == '.') {
            ++p;
            hasPrecision = true;
            if (*p == '*') {
                precision = va_arg(args, int);
                hasPrecision = precision >= 0;  // a negative one counts as none
                ++p;
            } else {
                precision = ReadNumber(p);
            }
        }
        Modifier modifier = Modifier::kNone;
        if (*p == 'l') {
            modifier = Modifier::kLong;
        } else if (*p == 'z') {
            modifier = Modifier::kSize;
        } else if (*p == 'I') {
            // MSVC's pointer-sized modifier; glibc reads it as a flag before
            // an int-sized conversion, which is what is consumed here.
            modifier = Modifier::kIntSized;
        }
        if (modifier != Modifier::kNone) {
            ++p;
        }
        const char conversion = *p;
        if (conversion == 0) {
            break;  // cut off by the end: the formatter fails on it
        }
        ++p;
        int64_t n = 0;
        switch (conversion) {
            case 'c':
                if (modifier == Modifier::kLong) {
                    return false;  // a wide character, written in the locale's bytes
                }
                static_cast<void>(va_arg(args, int));
                n = 1;
                break;
            case 's': {
                if (modifier == Modifier::kLong) {
                    return false;  // a wide string
                }
                const char* text = va_arg(args, const char*);
                const int64_t limit = hasPrecision ? precision : 0;
                if (text == nullptr) {
                    n = 6;  // "(null)"
                    if (limit > 0 && limit < n) {
                        n = limit;
                    }
                } else if (limit > 0) {
                    // Only up to the precision may be read: the text need not
                    // be terminated within it.
                    const void* nul = std::memchr(text, 0, static_cast<size_t>(limit));
                    n = nul != nullptr ? static_cast<const char*>(nul) - text : limit;
                } else {
                    n = static_cast<int64_t>(std::strlen(text));
                }
                break;
            }
            case 'd':
            case 'i': {
                const long long v = TakeSigned(modifier, args);
                n = Measure("%lld", v);
                const int64_t digits = precision + (v < 0 ? 1 : 0);
                if (hasPrecision && digits > n) {
                    n = digits;
                }
                if (plusOrSpace && v >= 0) {
                    ++n;
                }
                break;
            }
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                const unsigned long long v = TakeUnsigned(modifier, args);
                const char format[] = {'%', 'l', 'l', conversion, 0};
                n = Measure(format, v);
                if (hasPrecision && precision > n) {
                    n = precision;
                }
                if (hash) {
                    n += 2;
                }
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                const double x = va_arg(args, double);
                char format[8];
                char* f = format;
                *f++ = '%';
                if (hash && conversion != 'a' && conversion != 'A') {
                    *f++ = '#';
                }
                if (hasPrecision) {
                    *f++ = '.';
                    *f++ = '*';
                }
                *f++ = conversion;
                *f = 0;
                n = hasPrecision ? Measure(format, ClampToInt(precision), x) : Measure(format, x);
                if (plusOrSpace && !(x < 0)) {
                    ++n;
                }
                break;
            }
            case 'p':
                n = Measure("%p", va_arg(args, void*));
                break;
            case 'n':
                static_cast<void>(va_arg(args, void*));
                n = 0;
                break;
            case '%':
                n = 1;
                break;
            default:
                if (IsLetter(conversion) || modifier == Modifier::kIntSized) {
                    // Another length modifier (h, ll, j, t, L, q, I64) or a
                    // conversion of the formatter's own (m, C, S, b).
                    return false;
                }
                // The formatter copies an unknown conversion as it stands.
                n = p - start;
                break;
        }
        if (width > n) {
            n = width;
        }
        total += n;
    }
    return true;
}

}  // namespace

int EstimateFormatLength(const char* format, va_list args) {
    if (format == nullptr) {
        return 0;
    }
    int64_t total = 0;
    va_list walk;
    va_copy(walk, args);
    const bool known = Walk(format, walk, total);
    va_end(walk);
    if (known) {
        return ClampToInt(total);
    }
    // Outside the walk's rules: measure by a first formatting pass.
    va_list pass;
    va_copy(pass, args);
    const int n = std::vsnprintf(nullptr, 0, format, pass);
    va_end(pass);
    return n < 0 ? 0 : n;
}
