/*
 * Sorts text into bit planes, one 64-bit word per class of byte and block of 64 bytes, in which
 * bit i tells whether byte i belongs to the class. A second job searches for the next byte at
 * which a skim has to stop. Both are written out for several widths of register, and the widths
 * must agree bit for bit, because ComputePlanes and FindSkimStop choose among them by what the
 * processor offers. A class may depend on the bytes that follow, so the planes read four bytes
 * past the last block and the skim up to three past its count. Callers must keep those bytes
 * readable.
 */
#include "html/byte_planes.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
// SSE2 must be switched on for the build itself, because the SSE2 functions carry no target
// attribute and are the fallback that runs without a processor check.
#define TABULON_X86_PLANES 1
#include <immintrin.h>
#else
#define TABULON_X86_PLANES 0
#endif

namespace tabulon::html {
namespace {

// ---- portable: a byte at a time ----

constexpr unsigned char Fold(unsigned char c) {
    // Other bytes change too, but none of them becomes a letter: '[' (0x5B) turns into '{' (0x7B),
    // just past 'z'. Comparing a folded byte with a lower-case letter is therefore exact.
    return static_cast<unsigned char>(c | 0x20);
}

// The bytes which, right after a '<', make it the start of a tag. A '<' before a space or a digit
// stays plain text.
constexpr bool IsOpener(unsigned char c) {
    return c == '/' || c == '!' || c == '?' || (Fold(c) >= 'a' && Fold(c) <= 'z');
}

// The bytes that end a tag's name. Stops16, Stops32 and Stops64 must accept exactly the same
// eight, or the row and cell planes would differ between processors.
constexpr bool IsStop(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '"' ||
           c == '\'';
}

// The planes of the byte at b[0], from it and the four after it.
uint32_t PlanesOf(const unsigned char* b) {
    // Bit p of the result stands for plane p, so the plane numbers have to stay below 32.
    uint32_t m = 0;
    const auto set = [&m](unsigned plane, bool member) { m |= member ? 1u << plane : 0u; };
    // A slash after the '<' is enough for a start, whatever comes next, and it alone decides
    // between closing and opening.
    const bool start = b[0] == '<' && IsOpener(b[1]);
    const bool closing = start && b[1] == '/';
    const bool opening = start && !closing;
    set(kPlaneStart, start);
    set(kPlaneClosing, closing);
    set(kPlaneBang, start && b[1] == '!');
    set(kPlaneGt, b[0] == '>');
    set(kPlaneDq, b[0] == '"');
    set(kPlaneSq, b[0] == '\'');
    set(kPlaneBs, b[0] == '\\');
    set(kPlaneLf, b[0] == '\n');
    set(kPlaneOdd, b[0] == 0 || (b[0] == '\r' && b[1] != '\n'));
    set(kPlaneStop, IsStop(b[0]));
    // In a closing tag the slash moves the name along by one byte. For an opening tr tag, b[1] is
    // 't', b[2] is 'r' and b[3] must be a stop; for a closing one these are b[2], b[3] and b[4]. A
    // tag named track is no row, since 'a' stands where the stop should be.
    const auto named = [&](unsigned char second, bool stopAfter2, bool stopAfter3) {
        // The stop tests are arguments, worked out before the call, so b[3] and b[4] are read
        // whatever b[0] holds. The long plane passes true for both: it marks names that merely
        // begin with ta or tb, so a tag named tab is marked like table, and the full name has to
        // be compared in the text.
        return (opening && Fold(b[1]) == 't' && Fold(b[2]) == second && stopAfter2) ||
               (closing && Fold(b[2]) == 't' && Fold(b[3]) == second && stopAfter3);
    };
    set(kPlaneRow, named('r', IsStop(b[3]), IsStop(b[4])));
    set(kPlaneCell, named('d', IsStop(b[3]), IsStop(b[4])));
    set(kPlaneLong, named('a', true, true) || named('b', true, true));
    return m;
}

// The output holds plane after plane, not block after block: the word of plane p for block k is
// planes[p * words + k]. With words = 2, plane 1 fills planes[2] and planes[3]. The caller
// provides kPlaneCount * words words, and each of them is overwritten.
void PlanesPortable(const char* text, size_t words, uint64_t* planes) {
    for (size_t k = 0; k < words; ++k) {
        uint64_t bits[kPlaneCount] = {};
        const auto* block = reinterpret_cast<const unsigned char*>(text + 64 * k);
        for (unsigned i = 0; i < 64; ++i) {
            uint32_t m = PlanesOf(block + i);
            // Takes the set bits one at a time from the lowest up; m &= m - 1 clears the one just
            // handled. The loop condition also keeps zero away from __builtin_ctz, whose result is
            // then undefined.
            while (m != 0) {
                const unsigned plane = static_cast<unsigned>(__builtin_ctz(m));
                // The first byte of the block goes to the lowest bit, the order in which the
                // vector masks deliver their bytes, so that counting trailing zeros finds the
                // earliest byte.
                bits[plane] |= uint64_t{1} << i;
                m &= m - 1;
            }
        }
        for (unsigned p = 0; p < kPlaneCount; ++p) {
            planes[p * words + k] = bits[p];
        }
    }
}

// The rule that the vector skims reproduce, and which SkimSse2 also calls for its tail. It looks
// at up to three bytes after position j.
bool IsSkimStop(const char* t, size_t j, bool inComment) {
    const auto c = static_cast<unsigned char>(t[j]);
    // A zero byte or a CR without its LF stops the skim inside comments as well as outside,
    // because the cheap reading cannot take either of them.
    if (c == 0 || (c == '\r' && t[j + 1] != '\n')) {
        return true;
    }
    if (inComment) {
        // The stop is the first dash of the closer. In a run of three dashes and a '>' that is the
        // second dash, as the first is not followed by a dash and a '>'. A search begun at the
        // closer's second dash does not find it.
        return c == '-' && t[j + 1] == '-' && t[j + 2] == '>';
    }
    if (c != '<') {
        return false;
    }
    const auto n1 = static_cast<unsigned char>(t[j + 1]);
    const auto n2 = static_cast<unsigned char>(t[j + 2]);
    const auto n3 = static_cast<unsigned char>(t[j + 3]);
    // Matches a prefix only: any name beginning with tb stops the skim, and so does any '<'
    // followed by '!', comment or not. Such a stop says that the place needs a closer look, not
    // that a tbody tag or a comment is there.
    return n1 == '!' || (Fold(n1) == 't' && Fold(n2) == 'b') ||
           (n1 == '/' && Fold(n2) == 't' && Fold(n3) == 'b');
}

// Returns the offset of the first stop, or count when there is none; a count of zero gives zero
// without touching the text.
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
    // The load has to be the unaligned one, as the callers read the same text at offsets 0 to 4.
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline uint64_t Mask16(__m128i v) {
    // Widened to 64 bits here, so that the callers can shift the mask as far as bit 48 without
    // losing any of it.
    return static_cast<uint16_t>(_mm_movemask_epi8(v));
}

// The name stops among 16 bytes.
inline __m128i Stops16(__m128i v) {
    // Eight comparisons, because SSE2 has no byte shuffle for the nibble look-up that the wider
    // versions use.
    const auto eq = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    return _mm_or_si128(
        _mm_or_si128(_mm_or_si128(eq(' '), eq('\t')), _mm_or_si128(eq('\r'), eq('\n'))),
        _mm_or_si128(_mm_or_si128(eq('/'), eq('>')), _mm_or_si128(eq('"'), eq('\''))));
}

void PlanesSse2(const char* text, size_t words, uint64_t* planes) {
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (size_t k = 0; k < words; ++k) {
        uint64_t bits[kPlaneCount] = {};
        for (unsigned part = 0; part < 4; ++part) {
            const char* at = text + 64 * k + 16 * part;
            // Lane i of v0 to v4 holds the bytes i to i + 4 of this part. A test on following
            // bytes thus becomes an AND of equal lanes, and a tag that crosses a 16 or 64 byte
            // boundary needs no carry from one step to the next.
            const __m128i v0 = Load16(at);
            const __m128i v1 = Load16(at + 1);
            const __m128i v2 = Load16(at + 2);
            const __m128i v3 = Load16(at + 3);
            const __m128i v4 = Load16(at + 4);
            const __m128i f1 = _mm_or_si128(v1, caseBit);
            const __m128i f2 = _mm_or_si128(v2, caseBit);
            const __m128i f3 = _mm_or_si128(v3, caseBit);
            const auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
            // a-z after folding: below 26 once the range is moved to the bottom
            // of the signed bytes.
            const __m128i letter1 = _mm_cmplt_epi8(_mm_sub_epi8(f1, _mm_set1_epi8('a' + 128 - 256)),
                                                   _mm_set1_epi8(-128 + 26));
            const __m128i slash1 = eq(v1, '/');
            const __m128i bang1 = eq(v1, '!');
            const __m128i start = _mm_and_si128(
                eq(v0, '<'),
                _mm_or_si128(_mm_or_si128(letter1, slash1), _mm_or_si128(bang1, eq(v1, '?'))));
            const __m128i closing = _mm_and_si128(start, slash1);
            // andnot inverts its first operand, so this is start without slash1. Starts with '!'
            // or '?' remain in it, which does no harm to the names below, since those ask for a
            // 't' in the same place.
            const __m128i opening = _mm_andnot_si128(slash1, start);
            const __m128i lf = eq(v0, '\n');
            const __m128i odd =
                _mm_or_si128(eq(v0, '\0'), _mm_andnot_si128(eq(v1, '\n'), eq(v0, '\r')));
            // openT and closeT hold the place of the '<', not of the 't', so every plane of a tag
            // has its bit at the tag's first byte.
            const __m128i openT = _mm_and_si128(opening, eq(f1, 't'));
            const __m128i closeT = _mm_and_si128(closing, eq(f2, 't'));
            const __m128i stop3 = Stops16(v3);
            const __m128i stop4 = Stops16(v4);
            const auto named = [&](char second, __m128i after2, __m128i after3) {
                return _mm_or_si128(_mm_and_si128(openT, _mm_and_si128(eq(f2, second), after2)),
                                    _mm_and_si128(closeT, _mm_and_si128(eq(f3, second), after3)));
            };
            // Stands in for the stop masks in the long plane, where the name may go on after its
            // second letter.
            const __m128i all = _mm_set1_epi8(-1);
            // Part 0 fills bits 0 to 15 of the block's word and part 3 bits 48 to 63.
            const unsigned shift = 16 * part;
            bits[kPlaneStart] |= Mask16(start) << shift;
            bits[kPlaneClosing] |= Mask16(closing) << shift;
            bits[kPlaneBang] |= Mask16(_mm_and_si128(start, bang1)) << shift;
            bits[kPlaneGt] |= Mask16(eq(v0, '>')) << shift;
            bits[kPlaneDq] |= Mask16(eq(v0, '"')) << shift;
            bits[kPlaneSq] |= Mask16(eq(v0, '\'')) << shift;
            bits[kPlaneBs] |= Mask16(eq(v0, '\\')) << shift;
            bits[kPlaneLf] |= Mask16(lf) << shift;
            bits[kPlaneOdd] |= Mask16(odd) << shift;
            bits[kPlaneStop] |= Mask16(Stops16(v0)) << shift;
            bits[kPlaneRow] |= Mask16(named('r', stop3, stop4)) << shift;
            bits[kPlaneCell] |= Mask16(named('d', stop3, stop4)) << shift;
            bits[kPlaneLong] |= Mask16(_mm_or_si128(named('a', all, all), named('b', all, all)))
                                << shift;
        }
        for (unsigned p = 0; p < kPlaneCount; ++p) {
            planes[p * words + k] = bits[p];
        }
    }
}

// Bit j of the result says what IsSkimStop would say of t + j; the two must be changed together.
// Reads 18 bytes from t inside a comment and 19 outside.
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
        // Loaded in this branch only, as the comment closer is decided by three bytes.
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
    // The bound covers the positions tested, not the bytes loaded, which reach up to three
    // further. With a count of 40, the steps begin at 0 and 16, and positions 32 to 39 are left to
    // the loop below.
    for (; j + 16 <= count; j += 16) {
        const unsigned marks = SkimMarks16(text + j, inComment);
        if (marks != 0) {
            // The lowest set bit is the earliest stop among the 16, and the steps go forward, so
            // this is the first stop of the whole text.
            return j + static_cast<size_t>(__builtin_ctz(marks));
        }
    }
    // A further step of 16 could report a stop at or after count and would read beyond the few
    // extra bytes the caller vouches for.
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

// The helpers need the target attribute as well: without it the compiler refuses the AVX2
// intrinsics in them.
TABULON_AVX2 inline __m256i Load32(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TABULON_AVX2 inline uint64_t Mask32(__m256i v) {
    // The cast to 32 unsigned bits matters. With byte 31 marked, the int is negative, and widening
    // it directly would also set bits 32 to 63, marking bytes of the other half.
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

// The name stops among 32 bytes, by a look-up of each nibble: a stop's
// high nibble is 0, 2 or 3, and the low-nibble table says which of those it
// goes with.
TABULON_AVX2 inline __m256i Stops32(__m256i v) {
    // The 16 entries stand here twice because the shuffle looks up each 128-bit lane in its own
    // half of the table.
    const __m256i low = _mm256_setr_epi8(2, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 0, 0, 1, 4, 2,  //
                                         2, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 0, 0, 1, 4, 2);
    const __m256i high = _mm256_setr_epi8(1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                          1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
    // There is no shift for single bytes. The 16-bit shift drags bits of the neighbouring byte
    // into the upper nibble, and the mask removes them.
    const __m256i hi = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    // A byte is a stop when its two looked-up values share a bit. The comparison with zero finds
    // the bytes that are not stops, and the XOR with all ones turns that round.
    return _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256()),
                            _mm256_set1_epi8(-1));
}

TABULON_AVX2 inline __m256i Eq32(__m256i v, char c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

// The same classes as in PlanesSse2, found in two halves of 32 bytes for each block; a change to
// one version has to be made in all of them.
TABULON_AVX2 void PlanesAvx2(const char* text, size_t words, uint64_t* planes) {
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    for (size_t k = 0; k < words; ++k) {
        uint64_t bits[kPlaneCount] = {};
        for (unsigned part = 0; part < 2; ++part) {
            const char* at = text + 64 * k + 32 * part;
            const __m256i v0 = Load32(at);
            const __m256i v1 = Load32(at + 1);
            const __m256i v2 = Load32(at + 2);
            const __m256i v3 = Load32(at + 3);
            const __m256i v4 = Load32(at + 4);
            const __m256i f1 = _mm256_or_si256(v1, caseBit);
            const __m256i f2 = _mm256_or_si256(v2, caseBit);
            const __m256i f3 = _mm256_or_si256(v3, caseBit);
            // AVX2 compares signed bytes only by greater-than, hence the swapped operands. The
            // subtraction amounts to adding 31 modulo 256: 'a' (97) becomes -128 and 'z' (122)
            // becomes -103, both below the limit of -102, while '{' (123) lands on -102 and the
            // byte before 'a' on 127, both outside.
            const __m256i letter1 =
                _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 26),
                                  _mm256_sub_epi8(f1, _mm256_set1_epi8('a' + 128 - 256)));
            const __m256i slash1 = Eq32(v1, '/');
            const __m256i bang1 = Eq32(v1, '!');
            const __m256i start = _mm256_and_si256(
                Eq32(v0, '<'), _mm256_or_si256(_mm256_or_si256(letter1, slash1),
                                               _mm256_or_si256(bang1, Eq32(v1, '?'))));
            const __m256i closing = _mm256_and_si256(start, slash1);
            const __m256i opening = _mm256_andnot_si256(slash1, start);
            const __m256i odd = _mm256_or_si256(
                Eq32(v0, '\0'), _mm256_andnot_si256(Eq32(v1, '\n'), Eq32(v0, '\r')));
            const __m256i openT = _mm256_and_si256(opening, Eq32(f1, 't'));
            const __m256i closeT = _mm256_and_si256(closing, Eq32(f2, 't'));
            const __m256i stop3 = Stops32(v3);
            const __m256i stop4 = Stops32(v4);
            const __m256i row =
                _mm256_or_si256(_mm256_and_si256(openT, _mm256_and_si256(Eq32(f2, 'r'), stop3)),
                                _mm256_and_si256(closeT, _mm256_and_si256(Eq32(f3, 'r'), stop4)));
            const __m256i cell =
                _mm256_or_si256(_mm256_and_si256(openT, _mm256_and_si256(Eq32(f2, 'd'), stop3)),
                                _mm256_and_si256(closeT, _mm256_and_si256(Eq32(f3, 'd'), stop4)));
            const __m256i longName = _mm256_or_si256(
                _mm256_and_si256(openT, _mm256_or_si256(Eq32(f2, 'a'), Eq32(f2, 'b'))),
                _mm256_and_si256(closeT, _mm256_or_si256(Eq32(f3, 'a'), Eq32(f3, 'b'))));
            const unsigned shift = 32 * part;
            bits[kPlaneStart] |= Mask32(start) << shift;
            bits[kPlaneClosing] |= Mask32(closing) << shift;
            bits[kPlaneBang] |= Mask32(_mm256_and_si256(start, bang1)) << shift;
            bits[kPlaneGt] |= Mask32(Eq32(v0, '>')) << shift;
            bits[kPlaneDq] |= Mask32(Eq32(v0, '"')) << shift;
            bits[kPlaneSq] |= Mask32(Eq32(v0, '\'')) << shift;
            bits[kPlaneBs] |= Mask32(Eq32(v0, '\\')) << shift;
            bits[kPlaneLf] |= Mask32(Eq32(v0, '\n')) << shift;
            bits[kPlaneOdd] |= Mask32(odd) << shift;
            bits[kPlaneStop] |= Mask32(Stops32(v0)) << shift;
            bits[kPlaneRow] |= Mask32(row) << shift;
            bits[kPlaneCell] |= Mask32(cell) << shift;
            bits[kPlaneLong] |= Mask32(longName) << shift;
        }
        for (unsigned p = 0; p < kPlaneCount; ++p) {
            planes[p * words + k] = bits[p];
        }
    }
    // Clears the upper register halves before other code uses SSE instructions, which could
    // otherwise run slower. The planes do not depend on it.
    _mm256_zeroupper();
}

// SkimMarks16 for 32 positions, reading 34 bytes from t inside a comment and 35 outside. Bit 31
// may be set, so the result is returned unsigned.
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
            // The early return needs this as much as the normal way out of the loop.
            _mm256_zeroupper();
            return j + static_cast<size_t>(__builtin_ctz(marks));
        }
    }
    _mm256_zeroupper();
    // Fewer than 32 positions are left. The SSE2 search counts from text + j, so j is added back;
    // when it finds nothing it returns count - j, and the sum is count.
    return j + SkimSse2(text + j, count - j, inComment);
}

// ---- AVX-512 (BW): 64 bytes at a time, each class a mask at once ----

#define TABULON_AVX512 __attribute__((target("avx512f,avx512bw")))

// The comparison yields one bit per byte directly, so the classes below are combined as plain
// 64-bit integers.
TABULON_AVX512 inline uint64_t Eq64(__m512i v, char c) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
}

// The name stops among 64 bytes, by the nibble look-up of Stops32.
TABULON_AVX512 inline uint64_t Stops64(__m512i v) {
    // Four copies, one for each 128-bit lane. The alignment is required by _mm512_load_si512,
    // which faults on an address that is not a multiple of 64.
    alignas(64) static const char kLow[64] = {2, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 0, 0, 1, 4, 2,
                                              2, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 0, 0, 1, 4, 2,
                                              2, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 0, 0, 1, 4, 2,
                                              2, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 0, 0, 1, 4, 2};
    alignas(64) static const char kHigh[64] = {1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const __m512i low = _mm512_load_si512(kLow);
    const __m512i high = _mm512_load_si512(kHigh);
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i lo = _mm512_shuffle_epi8(low, _mm512_and_si512(v, nibble));
    const __m512i hi = _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble));
    // Sets a bit where lo and hi share one, so the inversion needed in Stops32 falls away.
    return _mm512_test_epi8_mask(lo, hi);
}

// One step covers a whole block, so each word goes straight to its place in planes, without the
// local array and the shifts of the narrower versions.
TABULON_AVX512 void PlanesAvx512(const char* text, size_t words, uint64_t* planes) {
    const __m512i caseBit = _mm512_set1_epi8(0x20);
    for (size_t k = 0; k < words; ++k) {
        const char* at = text + 64 * k;
        const __m512i v0 = _mm512_loadu_si512(at);
        const __m512i v1 = _mm512_loadu_si512(at + 1);
        const __m512i f1 = _mm512_or_si512(v1, caseBit);
        const __m512i f2 = _mm512_or_si512(_mm512_loadu_si512(at + 2), caseBit);
        const __m512i v3 = _mm512_loadu_si512(at + 3);
        const __m512i f3 = _mm512_or_si512(v3, caseBit);
        const __m512i v4 = _mm512_loadu_si512(at + 4);
        // An unsigned comparison needs no moved range: bytes below 'a' wrap round to large values,
        // as the one just before it becomes 255, and fail the test against 26.
        const uint64_t letter1 = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(f1, _mm512_set1_epi8('a')),
                                                        _mm512_set1_epi8(26));
        const uint64_t slash1 = Eq64(v1, '/');
        const uint64_t bang1 = Eq64(v1, '!');
        const uint64_t start = Eq64(v0, '<') & (letter1 | slash1 | bang1 | Eq64(v1, '?'));
        const uint64_t closing = start & slash1;
        const uint64_t openT = start & ~slash1 & Eq64(f1, 't');
        const uint64_t closeT = closing & Eq64(f2, 't');
        const uint64_t stop3 = Stops64(v3);
        const uint64_t stop4 = Stops64(v4);
        planes[kPlaneStart * words + k] = start;
        planes[kPlaneClosing * words + k] = closing;
        planes[kPlaneBang * words + k] = start & bang1;
        planes[kPlaneGt * words + k] = Eq64(v0, '>');
        planes[kPlaneDq * words + k] = Eq64(v0, '"');
        planes[kPlaneSq * words + k] = Eq64(v0, '\'');
        planes[kPlaneBs * words + k] = Eq64(v0, '\\');
        planes[kPlaneLf * words + k] = Eq64(v0, '\n');
        // The byte after a CR comes from v1, so a CR in the last place of a block is judged by the
        // first byte of the next.
        planes[kPlaneOdd * words + k] = Eq64(v0, '\0') | (Eq64(v0, '\r') & ~Eq64(v1, '\n'));
        planes[kPlaneStop * words + k] = Stops64(v0);
        planes[kPlaneRow * words + k] =
            (openT & Eq64(f2, 'r') & stop3) | (closeT & Eq64(f3, 'r') & stop4);
        planes[kPlaneCell * words + k] =
            (openT & Eq64(f2, 'd') & stop3) | (closeT & Eq64(f3, 'd') & stop4);
        planes[kPlaneLong * words + k] =
            (openT & (Eq64(f2, 'a') | Eq64(f2, 'b'))) | (closeT & (Eq64(f3, 'a') | Eq64(f3, 'b')));
    }
    // The 256-bit form serves here too, as it clears everything above the lowest 128 bits, the
    // 512-bit part included.
    _mm256_zeroupper();
}

// Asks for both features named in TABULON_AVX512, since the compiler may use either of them in
// those functions.
bool ProcessorHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512f") != 0;
}

// Set while the program's static objects are initialised, and false until then. A call from an
// earlier initialiser simply takes a narrower version, with the same result.
const bool kHasAvx512 = ProcessorHasAvx512();

bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

const bool kHasAvx2 = ProcessorHasAvx2();

#endif  // TABULON_X86_PLANES

}  // namespace

// Fills kPlaneCount * words words from 64 * words bytes of text, and needs four more readable
// bytes after them. The widest version the processor can run is taken.
void ComputePlanes(const char* text, size_t words, uint64_t* planes) {
#if TABULON_X86_PLANES
    if (kHasAvx512) {
        PlanesAvx512(text, words, planes);
    } else if (kHasAvx2) {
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
    // The skim has no 64-byte version, so processors with AVX-512 use the AVX2 one.
    return kHasAvx2 ? SkimAvx2(text, count, inComment) : SkimSse2(text, count, inComment);
#else
    return SkimPortable(text, count, inComment);
#endif
}

// Hands out the versions that this processor can run, as pointers to functions otherwise hidden in
// this file, so that their results can be set side by side.
std::vector<PlaneVariant> PlaneVariants() {
    std::vector<PlaneVariant> variants{{"portable", PlanesPortable, SkimPortable}};
#if TABULON_X86_PLANES
    variants.push_back({"sse2", PlanesSse2, SkimSse2});
    if (kHasAvx2) {
        variants.push_back({"avx2", PlanesAvx2, SkimAvx2});
    }
    if (kHasAvx512) {
        // Paired with the AVX2 skim without a check of kHasAvx2, as processors with AVX-512 have
        // AVX2 too.
        variants.push_back({"avx512", PlanesAvx512, SkimAvx2});
    }
#endif
    // The public entry points come last. They lead to versions listed above, but through the
    // choice made at run time.
    variants.push_back({"chosen", ComputePlanes, FindSkimStop});
    return variants;
}

}  // namespace tabulon::html
