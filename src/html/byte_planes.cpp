#include "html/byte_planes.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define TABULON_X86_PLANES 1
#include <immintrin.h>
#else
#define TABULON_X86_PLANES 0
#endif

namespace tabulon::html {
namespace {

// ---- portable: a byte at a time ----

constexpr unsigned char Fold(unsigned char c) {
    return static_cast<unsigned char>(c | 0x20);
}

constexpr bool IsOpener(unsigned char c) {
    return c == '/' || c == '!' || c == '?' || (Fold(c) >= 'a' && Fold(c) <= 'z');
}

constexpr bool IsStop(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '"' ||
           c == '\'';
}

// The planes a byte belongs to, as a mask of plane bits.
struct ByteClasses {
    uint16_t of[256] = {};
};

constexpr ByteClasses MakeByteClasses() {
    ByteClasses classes;
    for (unsigned b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        uint16_t m = 0;
        const auto set = [&m](unsigned plane) { m = static_cast<uint16_t>(m | (1u << plane)); };
        if (c == '<')
            set(kPlaneLt);
        if (c == '>')
            set(kPlaneGt);
        if (c == '"')
            set(kPlaneDq);
        if (c == '\'')
            set(kPlaneSq);
        if (c == '\\')
            set(kPlaneBs);
        if (c == '\n')
            set(kPlaneLf);
        if (c == '\r')
            set(kPlaneCr);
        if (c == 0)
            set(kPlaneNul);
        if (c == '/')
            set(kPlaneSl);
        if (c == '!')
            set(kPlaneBang);
        if (IsOpener(c))
            set(kPlaneOp);
        if (IsStop(c))
            set(kPlaneStop);
        if (Fold(c) == 't')
            set(kPlaneT);
        classes.of[b] = m;
    }
    return classes;
}

constexpr ByteClasses kClasses = MakeByteClasses();

void PlanesPortable(const char* text, size_t words, uint64_t* planes) {
    for (size_t k = 0; k < words; ++k) {
        uint64_t bits[kPlaneCount] = {};
        const auto* block = reinterpret_cast<const unsigned char*>(text + 64 * k);
        for (unsigned i = 0; i < 64; ++i) {
            unsigned m = kClasses.of[block[i]];
            while (m != 0) {
                const unsigned plane = static_cast<unsigned>(__builtin_ctz(m));
                bits[plane] |= uint64_t{1} << i;
                m &= m - 1;
            }
        }
        for (unsigned p = 0; p < kPlaneCount; ++p) {
            planes[p * words + k] = bits[p];
        }
    }
}

bool IsSkimStop(const char* t, size_t j, bool inComment) {
    const auto c = static_cast<unsigned char>(t[j]);
    if (c == 0 || (c == '\r' && t[j + 1] != '\n')) {
        return true;
    }
    if (inComment) {
        return c == '-' && t[j + 1] == '-' && t[j + 2] == '>';
    }
    if (c != '<') {
        return false;
    }
    const auto n1 = static_cast<unsigned char>(t[j + 1]);
    const auto n2 = static_cast<unsigned char>(t[j + 2]);
    const auto n3 = static_cast<unsigned char>(t[j + 3]);
    return n1 == '!' || (Fold(n1) == 't' && Fold(n2) == 'b') ||
           (n1 == '/' && Fold(n2) == 't' && Fold(n3) == 'b');
}

size_t SkimPortable(const char* text, size_t count, bool inComment) {
    for (size_t j = 0; j < count; ++j) {
        if (IsSkimStop(text, j, inComment)) {
            return j;
        }
    }
    return count;
}

#if TABULON_X86_PLANES

// ---- SSE2: 16 bytes at a time ----

inline __m128i Load16(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline uint64_t Mask16(__m128i v) {
    return static_cast<uint16_t>(_mm_movemask_epi8(v));
}

void PlanesSse2(const char* text, size_t words, uint64_t* planes) {
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (size_t k = 0; k < words; ++k) {
        uint64_t bits[kPlaneCount] = {};
        for (unsigned part = 0; part < 4; ++part) {
            const __m128i v = Load16(text + 64 * k + 16 * part);
            const __m128i folded = _mm_or_si128(v, caseBit);
            const auto eq = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
            const __m128i lt = eq('<');
            const __m128i gt = eq('>');
            const __m128i dq = eq('"');
            const __m128i sq = eq('\'');
            const __m128i lf = eq('\n');
            const __m128i cr = eq('\r');
            const __m128i sl = eq('/');
            const __m128i bang = eq('!');
            // a-z after folding: (folded - 'a') below 26, in signed bytes
            // after moving the range to the bottom.
            const __m128i shifted = _mm_sub_epi8(folded, _mm_set1_epi8('a' + 128 - 256));
            const __m128i letter = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 26));
            const __m128i op = _mm_or_si128(_mm_or_si128(letter, sl), _mm_or_si128(bang, eq('?')));
            const __m128i stop =
                _mm_or_si128(_mm_or_si128(_mm_or_si128(eq(' '), eq('\t')), _mm_or_si128(cr, lf)),
                             _mm_or_si128(_mm_or_si128(sl, gt), _mm_or_si128(dq, sq)));
            const unsigned shift = 16 * part;
            bits[kPlaneLt] |= Mask16(lt) << shift;
            bits[kPlaneGt] |= Mask16(gt) << shift;
            bits[kPlaneDq] |= Mask16(dq) << shift;
            bits[kPlaneSq] |= Mask16(sq) << shift;
            bits[kPlaneBs] |= Mask16(eq('\\')) << shift;
            bits[kPlaneLf] |= Mask16(lf) << shift;
            bits[kPlaneCr] |= Mask16(cr) << shift;
            bits[kPlaneNul] |= Mask16(eq('\0')) << shift;
            bits[kPlaneSl] |= Mask16(sl) << shift;
            bits[kPlaneBang] |= Mask16(bang) << shift;
            bits[kPlaneOp] |= Mask16(op) << shift;
            bits[kPlaneStop] |= Mask16(stop) << shift;
            bits[kPlaneT] |= Mask16(_mm_cmpeq_epi8(folded, _mm_set1_epi8('t'))) << shift;
        }
        for (unsigned p = 0; p < kPlaneCount; ++p) {
            planes[p * words + k] = bits[p];
        }
    }
}

unsigned SkimMarks16(const char* t, bool inComment) {
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i v0 = Load16(t);
    const __m128i v1 = Load16(t + 1);
    const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(v1, _mm_set1_epi8('\n')),
                                          _mm_cmpeq_epi8(v0, _mm_set1_epi8('\r')));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v0, _mm_setzero_si128()), lone);
    const __m128i v2 = Load16(t + 2);
    if (inComment) {
        hit = _mm_or_si128(hit, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(v0, _mm_set1_epi8('-')),
                                                            _mm_cmpeq_epi8(v1, _mm_set1_epi8('-'))),
                                              _mm_cmpeq_epi8(v2, _mm_set1_epi8('>'))));
    } else {
        const __m128i v3 = Load16(t + 3);
        const __m128i t1 = _mm_cmpeq_epi8(_mm_or_si128(v1, caseBit), _mm_set1_epi8('t'));
        const __m128i b2 = _mm_cmpeq_epi8(_mm_or_si128(v2, caseBit), _mm_set1_epi8('b'));
        const __m128i t2 = _mm_cmpeq_epi8(_mm_or_si128(v2, caseBit), _mm_set1_epi8('t'));
        const __m128i b3 = _mm_cmpeq_epi8(_mm_or_si128(v3, caseBit), _mm_set1_epi8('b'));
        const __m128i after = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v1, _mm_set1_epi8('!')), _mm_and_si128(t1, b2)),
            _mm_and_si128(_mm_cmpeq_epi8(v1, _mm_set1_epi8('/')), _mm_and_si128(t2, b3)));
        hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(v0, _mm_set1_epi8('<')), after));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

size_t SkimSse2(const char* text, size_t count, bool inComment) {
    size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        const unsigned marks = SkimMarks16(text + j, inComment);
        if (marks != 0) {
            return j + static_cast<size_t>(__builtin_ctz(marks));
        }
    }
    for (; j < count; ++j) {
        if (IsSkimStop(text, j, inComment)) {
            return j;
        }
    }
    return count;
}

// ---- AVX2: 32 bytes at a time, in functions of their own so that the rest
// of the program runs on processors without it ----

#define TABULON_AVX2 __attribute__((target("avx2")))

TABULON_AVX2 inline __m256i Load32(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TABULON_AVX2 inline uint64_t Mask32(__m256i v) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

TABULON_AVX2 void PlanesAvx2(const char* text, size_t words, uint64_t* planes) {
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    for (size_t k = 0; k < words; ++k) {
        uint64_t bits[kPlaneCount] = {};
        for (unsigned part = 0; part < 2; ++part) {
            const __m256i v = Load32(text + 64 * k + 32 * part);
            const __m256i folded = _mm256_or_si256(v, caseBit);
// A lambda cannot carry the target attribute.
#define TABULON_EQ32(c) _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))
            const __m256i lt = TABULON_EQ32('<');
            const __m256i gt = TABULON_EQ32('>');
            const __m256i dq = TABULON_EQ32('"');
            const __m256i sq = TABULON_EQ32('\'');
            const __m256i lf = TABULON_EQ32('\n');
            const __m256i cr = TABULON_EQ32('\r');
            const __m256i sl = TABULON_EQ32('/');
            const __m256i bang = TABULON_EQ32('!');
            const __m256i shifted = _mm256_sub_epi8(folded, _mm256_set1_epi8('a' + 128 - 256));
            const __m256i letter = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 26), shifted);
            const __m256i op = _mm256_or_si256(_mm256_or_si256(letter, sl),
                                               _mm256_or_si256(bang, TABULON_EQ32('?')));
            const __m256i stop = _mm256_or_si256(
                _mm256_or_si256(_mm256_or_si256(TABULON_EQ32(' '), TABULON_EQ32('\t')),
                                _mm256_or_si256(cr, lf)),
                _mm256_or_si256(_mm256_or_si256(sl, gt), _mm256_or_si256(dq, sq)));
            const unsigned shift = 32 * part;
            bits[kPlaneLt] |= Mask32(lt) << shift;
            bits[kPlaneGt] |= Mask32(gt) << shift;
            bits[kPlaneDq] |= Mask32(dq) << shift;
            bits[kPlaneSq] |= Mask32(sq) << shift;
            bits[kPlaneBs] |= Mask32(TABULON_EQ32('\\')) << shift;
            bits[kPlaneLf] |= Mask32(lf) << shift;
            bits[kPlaneCr] |= Mask32(cr) << shift;
            bits[kPlaneNul] |= Mask32(TABULON_EQ32('\0')) << shift;
            bits[kPlaneSl] |= Mask32(sl) << shift;
            bits[kPlaneBang] |= Mask32(bang) << shift;
            bits[kPlaneOp] |= Mask32(op) << shift;
            bits[kPlaneStop] |= Mask32(stop) << shift;
            bits[kPlaneT] |= Mask32(_mm256_cmpeq_epi8(folded, _mm256_set1_epi8('t'))) << shift;
#undef TABULON_EQ32
        }
        for (unsigned p = 0; p < kPlaneCount; ++p) {
            planes[p * words + k] = bits[p];
        }
    }
    _mm256_zeroupper();
}

TABULON_AVX2 unsigned SkimMarks32(const char* t, bool inComment) {
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i v0 = Load32(t);
    const __m256i v1 = Load32(t + 1);
    const __m256i lone = _mm256_andnot_si256(_mm256_cmpeq_epi8(v1, _mm256_set1_epi8('\n')),
                                             _mm256_cmpeq_epi8(v0, _mm256_set1_epi8('\r')));
    __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(v0, _mm256_setzero_si256()), lone);
    const __m256i v2 = Load32(t + 2);
    if (inComment) {
        hit = _mm256_or_si256(
            hit, _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(v0, _mm256_set1_epi8('-')),
                                                   _mm256_cmpeq_epi8(v1, _mm256_set1_epi8('-'))),
                                  _mm256_cmpeq_epi8(v2, _mm256_set1_epi8('>'))));
    } else {
        const __m256i v3 = Load32(t + 3);
        const __m256i t1 = _mm256_cmpeq_epi8(_mm256_or_si256(v1, caseBit), _mm256_set1_epi8('t'));
        const __m256i b2 = _mm256_cmpeq_epi8(_mm256_or_si256(v2, caseBit), _mm256_set1_epi8('b'));
        const __m256i t2 = _mm256_cmpeq_epi8(_mm256_or_si256(v2, caseBit), _mm256_set1_epi8('t'));
        const __m256i b3 = _mm256_cmpeq_epi8(_mm256_or_si256(v3, caseBit), _mm256_set1_epi8('b'));
        const __m256i after = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(v1, _mm256_set1_epi8('!')), _mm256_and_si256(t1, b2)),
            _mm256_and_si256(_mm256_cmpeq_epi8(v1, _mm256_set1_epi8('/')),
                             _mm256_and_si256(t2, b3)));
        hit = _mm256_or_si256(
            hit, _mm256_and_si256(_mm256_cmpeq_epi8(v0, _mm256_set1_epi8('<')), after));
    }
    return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

TABULON_AVX2 size_t SkimAvx2(const char* text, size_t count, bool inComment) {
    size_t j = 0;
    for (; j + 32 <= count; j += 32) {
        const unsigned marks = SkimMarks32(text + j, inComment);
        if (marks != 0) {
            _mm256_zeroupper();
            return j + static_cast<size_t>(__builtin_ctz(marks));
        }
    }
    _mm256_zeroupper();
    return j + SkimSse2(text + j, count - j, inComment);
}

bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

const bool kHasAvx2 = ProcessorHasAvx2();

#endif  // TABULON_X86_PLANES

}  // namespace

void ComputePlanes(const char* text, size_t words, uint64_t* planes) {
#if TABULON_X86_PLANES
    if (kHasAvx2) {
        PlanesAvx2(text, words, planes);
    } else {
        PlanesSse2(text, words, planes);
    }
#else
    PlanesPortable(text, words, planes);
#endif
}

size_t FindSkimStop(const char* text, size_t count, bool inComment) {
#if TABULON_X86_PLANES
    return kHasAvx2 ? SkimAvx2(text, count, inComment) : SkimSse2(text, count, inComment);
#else
    return SkimPortable(text, count, inComment);
#endif
}

std::vector<PlaneVariant> PlaneVariants() {
    std::vector<PlaneVariant> variants{{"portable", PlanesPortable, SkimPortable}};
#if TABULON_X86_PLANES
    variants.push_back({"sse2", PlanesSse2, SkimSse2});
    if (kHasAvx2) {
        variants.push_back({"avx2", PlanesAvx2, SkimAvx2});
    }
#endif
    variants.push_back({"chosen", ComputePlanes, FindSkimStop});
    return variants;
}

}  // namespace tabulon::html
