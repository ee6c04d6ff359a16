#include "html/byte_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if TABULON_X86_SEARCHES
#include <immintrin.h>
#endif

namespace tabulon::html {
namespace {

// ---- portable: a word at a time ----

// Eight bytes at a time: the bits 0x80 of the bytes of `word` that equal the
// byte repeated in `pattern`. Exact for the lowest such byte, which is all the
// callers use (a borrow can only mark bytes above a match).
constexpr uint64_t kOnes = 0x0101010101010101ULL;
uint64_t MatchingBytes(uint64_t word, uint64_t pattern) {
    const uint64_t x = word ^ pattern;
    return (x - kOnes) & ~x & (kOnes << 7);
}

uint64_t LoadWord(const char* p) {
    uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The position of the lowest marked byte of the word loaded at p.
int FirstMarked(int p, uint64_t marks) {
    return p + std::countr_zero(marks) / 8;
}

constexpr bool kWordsInOrder = std::endian::native == std::endian::little;

// The first bytes a word at a time, since markup puts the next `<` or quote
// a few bytes ahead, where a call of memchr costs more than it saves;
// farther ones are left to memchr, so a long stretch still costs one pass.
int FindByteScalar(const char* text, int length, int p, char c) {
    if constexpr (kWordsInOrder) {
        const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
        for (int words = 0; words < 4 && p + 8 <= length; ++words, p += 8) {
            const uint64_t marks = MatchingBytes(LoadWord(text + p), pattern);
            if (marks != 0) {
                return FirstMarked(p, marks);
            }
        }
    }
    for (const int near = length - p > 8 ? p + 8 : length; p < near; ++p) {
        if (text[p] == c) {
            return p;
        }
    }
    if (p >= length) {
        return -1;
    }
    const void* hit = std::memchr(text + p, c, static_cast<size_t>(length - p));
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(hit) - text);
}

bool IsTagStop(char c) {
    return c == '>' || c == '"' || c == '\'';
}

int FindTagStopScalar(const char* text, int length, int p) {
    if constexpr (kWordsInOrder) {
        for (; p + 8 <= length; p += 8) {
            const uint64_t word = LoadWord(text + p);
            const uint64_t marks = MatchingBytes(word, kOnes * '>') |
                                   MatchingBytes(word, kOnes * '"') |
                                   MatchingBytes(word, kOnes * '\'');
            if (marks != 0) {
                return FirstMarked(p, marks);
            }
        }
    }
    while (p < length && !IsTagStop(text[p])) {
        ++p;
    }
    return p;
}

bool IsNameCandidate(const char* text, int length, int j, int n, unsigned char first,
                     unsigned char last) {
    const auto b = static_cast<unsigned char>(text[j]);
    return b == '!' || (j + n <= length && (b | 0x20) == first &&
                        (static_cast<unsigned char>(text[j + n - 1]) | 0x20) == last);
}

// Byte by byte over [p, end).
int FirstNameCandidate(const char* text, int length, int p, int end, int n, unsigned char first,
                       unsigned char last) {
    for (; p < end; ++p) {
        if (IsNameCandidate(text, length, p, n, first, last)) {
            return p;
        }
    }
    return -1;
}

constexpr int kBlock = 32;

// Whether a candidate stands in block[0..kBlock). The loop has no exit and
// works on bytes, so that the compiler does it many bytes at a time.
// REQUIRES: block[0..kBlock + n - 1) can be read.
bool BlockHoldsNameCandidate(const char* block, int n, unsigned char first, unsigned char last) {
    unsigned char hit = 0;
    for (int j = 0; j < kBlock; ++j) {
        const auto b = static_cast<unsigned char>(block[j]);
        const auto e = static_cast<unsigned char>(block[j + n - 1]);
        const auto begins = static_cast<unsigned char>((b | 0x20) == first);
        const auto ends = static_cast<unsigned char>((e | 0x20) == last);
        hit |= static_cast<unsigned char>((begins & ends) | (b == '!'));
    }
    return hit != 0;
}

int FindNameCandidateScalar(const char* text, int length, int p, int n, unsigned char first,
                            unsigned char last) {
    for (; p + kBlock + n - 1 <= length; p += kBlock) {
        if (BlockHoldsNameCandidate(text + p, n, first, last)) {
            return FirstNameCandidate(text, length, p, p + kBlock, n, first, last);
        }
    }
    return FirstNameCandidate(text, length, p, length, n, first, last);
}

#if TABULON_X86_SEARCHES

// ---- SSE2: 16 bytes at a time ----

using byte_search_detail::Load16;
using byte_search_detail::Marks16;
using byte_search_detail::TagStopMarks16;

struct ByteIs {
    char c;
    __m128i pattern = _mm_set1_epi8(c);
    unsigned Marks(const char* p) const { return Marks16(_mm_cmpeq_epi8(Load16(p), pattern)); }
    bool Has(char b) const { return b == c; }
};

struct TagStops {
    unsigned Marks(const char* p) const { return TagStopMarks16(p); }
    bool Has(char b) const { return IsTagStop(b); }
};

// The first byte of `set` at or after p, or -1. The tail is the range's last
// 16 bytes with the ones before p shifted out, so nothing past `length` is
// read; a range of fewer than 16 bytes in all goes byte by byte.
template <class Set>
int FirstOfSet(const char* text, int length, int p, const Set& set) {
    for (; p + 16 <= length; p += 16) {
        const unsigned marks = set.Marks(text + p);
        if (marks != 0) {
            return p + std::countr_zero(marks);
        }
    }
    if (p >= length) {
        return -1;
    }
    if (length >= 16) {
        const int base = length - 16;
        const unsigned marks = set.Marks(text + base) >> (p - base);
        return marks != 0 ? p + std::countr_zero(marks) : -1;
    }
    for (; p < length; ++p) {
        if (set.Has(text[p])) {
            return p;
        }
    }
    return -1;
}

int FindByteSse2(const char* text, int length, int p, char c) {
    return FirstOfSet(text, length, p, ByteIs{c});
}

int FindTagStopSse2(const char* text, int length, int p) {
    const int stop = FirstOfSet(text, length, p, TagStops{});
    return stop < 0 ? length : stop;
}

int FindNameCandidateSse2(const char* text, int length, int p, int n, unsigned char first,
                          unsigned char last) {
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i firsts = _mm_set1_epi8(static_cast<char>(first));
    const __m128i lasts = _mm_set1_epi8(static_cast<char>(last));
    const __m128i bang = _mm_set1_epi8('!');
    for (; p + 16 + n - 1 <= length; p += 16) {
        const __m128i b = Load16(text + p);
        const __m128i e = Load16(text + p + n - 1);
        const __m128i begins = _mm_cmpeq_epi8(_mm_or_si128(b, caseBit), firsts);
        const __m128i ends = _mm_cmpeq_epi8(_mm_or_si128(e, caseBit), lasts);
        const unsigned marks =
            Marks16(_mm_or_si128(_mm_and_si128(begins, ends), _mm_cmpeq_epi8(b, bang)));
        if (marks != 0) {
            return p + std::countr_zero(marks);
        }
    }
    // Fewer than 16 + n - 1 bytes are left, once per line.
    return FirstNameCandidate(text, length, p, length, n, first, last);
}

// ---- AVX2: 32 bytes at a time, in functions of their own so that the rest
// of the program runs on processors without it ----

#define TABULON_AVX2 __attribute__((target("avx2")))

TABULON_AVX2 __m256i Load32(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TABULON_AVX2 unsigned Marks32(__m256i matches) {
    return static_cast<unsigned>(_mm256_movemask_epi8(matches));
}

// Before SSE code runs: the compiler leaves the upper halves of the vector
// registers dirty before a tail call, and SSE code after that is slowed down
// many times over.
TABULON_AVX2 void LeaveAvx() {
    _mm256_zeroupper();
}

TABULON_AVX2 int FindByteAvx2(const char* text, int length, int p, char c) {
    const __m256i pattern = _mm256_set1_epi8(c);
    for (; p + 32 <= length; p += 32) {
        const unsigned marks = Marks32(_mm256_cmpeq_epi8(Load32(text + p), pattern));
        if (marks != 0) {
            return p + std::countr_zero(marks);
        }
    }
    if (p < length && length >= 32) {
        const int base = length - 32;
        const unsigned marks =
            Marks32(_mm256_cmpeq_epi8(Load32(text + base), pattern)) >> (p - base);
        return marks != 0 ? p + std::countr_zero(marks) : -1;
    }
    LeaveAvx();
    return FindByteSse2(text, length, p, c);
}

TABULON_AVX2 unsigned TagStopMarks32(const char* p) {
    const __m256i v = Load32(p);
    return Marks32(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('>')),
                                                   _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'))),
                                   _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\''))));
}

TABULON_AVX2 int FindTagStopAvx2(const char* text, int length, int p) {
    for (; p + 32 <= length; p += 32) {
        const unsigned marks = TagStopMarks32(text + p);
        if (marks != 0) {
            return p + std::countr_zero(marks);
        }
    }
    if (p < length && length >= 32) {
        const int base = length - 32;
        const unsigned marks = TagStopMarks32(text + base) >> (p - base);
        return marks != 0 ? p + std::countr_zero(marks) : length;
    }
    LeaveAvx();
    return FindTagStopSse2(text, length, p);
}

TABULON_AVX2 int FindNameCandidateAvx2(const char* text, int length, int p, int n,
                                       unsigned char first, unsigned char last) {
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i firsts = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i lasts = _mm256_set1_epi8(static_cast<char>(last));
    const __m256i bang = _mm256_set1_epi8('!');
    for (; p + 32 + n - 1 <= length; p += 32) {
        const __m256i b = Load32(text + p);
        const __m256i e = Load32(text + p + n - 1);
        const __m256i begins = _mm256_cmpeq_epi8(_mm256_or_si256(b, caseBit), firsts);
        const __m256i ends = _mm256_cmpeq_epi8(_mm256_or_si256(e, caseBit), lasts);
        const unsigned marks =
            Marks32(_mm256_or_si256(_mm256_and_si256(begins, ends), _mm256_cmpeq_epi8(b, bang)));
        if (marks != 0) {
            return p + std::countr_zero(marks);
        }
    }
    LeaveAvx();
    return FindNameCandidateSse2(text, length, p, n, first, last);
}

bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// Set at start-up; a search made before that reads false and uses SSE2.
const bool kHasAvx2 = ProcessorHasAvx2();

#endif  // TABULON_X86_SEARCHES

}  // namespace

#if TABULON_X86_SEARCHES

// The first 16 bytes are looked at by the caller; only a longer search pays
// for the call into AVX2.
int byte_search_detail::FindByteFrom(const char* text, int length, int p, char c) {
    return kHasAvx2 && length - p >= 32 ? FindByteAvx2(text, length, p, c)
                                        : FindByteSse2(text, length, p, c);
}

int byte_search_detail::FindTagStopFrom(const char* text, int length, int p) {
    return kHasAvx2 && length - p >= 32 ? FindTagStopAvx2(text, length, p)
                                        : FindTagStopSse2(text, length, p);
}

int FindNameCandidate(const char* text, int length, int p, int n, unsigned char first,
                      unsigned char last) {
    return kHasAvx2 ? FindNameCandidateAvx2(text, length, p, n, first, last)
                    : FindNameCandidateSse2(text, length, p, n, first, last);
}

#else

int byte_search_detail::FindByteFrom(const char* text, int length, int p, char c) {
    return FindByteScalar(text, length, p, c);
}

int byte_search_detail::FindTagStopFrom(const char* text, int length, int p) {
    return FindTagStopScalar(text, length, p);
}

int FindNameCandidate(const char* text, int length, int p, int n, unsigned char first,
                      unsigned char last) {
    return FindNameCandidateScalar(text, length, p, n, first, last);
}

#endif  // TABULON_X86_SEARCHES

std::vector<ByteSearchVariant> ByteSearchVariants() {
    std::vector<ByteSearchVariant> variants{
        {"scalar", FindByteScalar, FindTagStopScalar, FindNameCandidateScalar}};
#if TABULON_X86_SEARCHES
    variants.push_back({"sse2", FindByteSse2, FindTagStopSse2, FindNameCandidateSse2});
    if (kHasAvx2) {
        variants.push_back({"avx2", FindByteAvx2, FindTagStopAvx2, FindNameCandidateAvx2});
    }
#endif
    variants.push_back({"chosen", FindByte, FindTagStop, FindNameCandidate});
    return variants;
}

}  // namespace tabulon::html
