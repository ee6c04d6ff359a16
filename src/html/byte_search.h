// The byte searches of the tag scanner over the bytes text[p..length) of one
// line: nothing outside text[0..length) is ever read. On x86 they use SSE2,
// and AVX2 where the processor has it (checked once at start-up); elsewhere
// a word at a time.
#pragma once

#include <bit>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define TABULON_X86_SEARCHES 1
#include <emmintrin.h>
#else
#define TABULON_X86_SEARCHES 0
#endif

namespace tabulon::html {

// REQUIRES for all: 0 <= p <= length.

namespace byte_search_detail {
int FindByteFrom(const char* text, int length, int p, char c);
int FindTagStopFrom(const char* text, int length, int p);
#if TABULON_X86_SEARCHES
inline unsigned Marks16(__m128i matches) {
    return static_cast<unsigned>(_mm_movemask_epi8(matches));
}
inline __m128i Load16(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline unsigned TagStopMarks16(const char* p) {
    const __m128i v = Load16(p);
    return Marks16(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
}
#endif
}  // namespace byte_search_detail

// The next `<` or quote mostly stands a few bytes ahead, so the first 16
// bytes are looked at in the caller, without a call.

// Position of the first byte c at or after p, or -1.
inline int FindByte(const char* text, int length, int p, char c) {
#if TABULON_X86_SEARCHES
    using namespace byte_search_detail;
    if (length - p >= 16) {
        const unsigned marks = Marks16(_mm_cmpeq_epi8(Load16(text + p), _mm_set1_epi8(c)));
        if (marks != 0) {
            return p + std::countr_zero(marks);
        }
        p += 16;
    } else if (length >= 16 && p < length) {
        // The line's last 16 bytes, the ones before p shifted out.
        const int base = length - 16;
        const unsigned marks =
            Marks16(_mm_cmpeq_epi8(Load16(text + base), _mm_set1_epi8(c))) >> (p - base);
        return marks != 0 ? p + std::countr_zero(marks) : -1;
    }
#endif
    return byte_search_detail::FindByteFrom(text, length, p, c);
}

// Position of the first `>`, `"` or `'` at or after p, or `length`.
inline int FindTagStop(const char* text, int length, int p) {
#if TABULON_X86_SEARCHES
    using namespace byte_search_detail;
    if (length - p >= 16) {
        const unsigned marks = TagStopMarks16(text + p);
        if (marks != 0) {
            return p + std::countr_zero(marks);
        }
        p += 16;
    } else if (length >= 16 && p < length) {
        const int base = length - 16;
        const unsigned marks = TagStopMarks16(text + base) >> (p - base);
        return marks != 0 ? p + std::countr_zero(marks) : length;
    }
#endif
    return byte_search_detail::FindTagStopFrom(text, length, p);
}

// The filter behind a search that passes lines unread: the first position j
// at or after p at which a `!` stands, or at which n bytes fit before
// `length` whose first and last bytes, each `| 0x20`, equal `first` and
// `last`. -1: none. `| 0x20` makes both cases of an ASCII letter alike (it
// pairs a few other bytes too, which only yields more candidates).
// REQUIRES: n >= 1.
int FindNameCandidate(const char* text, int length, int p, int n, unsigned char first,
                      unsigned char last);

// One implementation of all three searches.
struct ByteSearchVariant {
    const char* name;
    int (*findByte)(const char* text, int length, int p, char c);
    int (*findTagStop)(const char* text, int length, int p);
    int (*findNameCandidate)(const char* text, int length, int p, int n, unsigned char first,
                             unsigned char last);
};

// For tests and fuzzing: every implementation this build has and this
// processor can run, the portable one first, and last the searches above as
// they choose among them.
std::vector<ByteSearchVariant> ByteSearchVariants();

}  // namespace tabulon::html
