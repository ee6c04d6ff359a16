// The first stage of the block scanner (html/block_scanner.h): each byte of
// a stretch of the report classified at once, one bit a byte, 64 bytes to a
// word. Word k of plane P has bit i set when byte 64k + i belongs to P. On x86
// with SSE2 (every x86-64 processor, and the i686 build), and AVX2 or
// AVX-512 where the processor has them (checked once at start-up); elsewhere
// a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tabulon::html {

enum BytePlane : unsigned {
    kPlaneStart,    // a `<` that opens a tag: / ! ? or a letter follows it
    kPlaneClosing,  // such a `<` with `/` after it
    kPlaneBang,     // such a `<` with `!` after it
    kPlaneGt,       // >
    kPlaneDq,       // "
    kPlaneSq,       // '
    kPlaneBs,       // backslash
    kPlaneLf,       // LF
    kPlaneOdd,      // a zero byte, or a CR that no LF follows
    kPlaneStop,     // ends a tag name's plain run: space TAB CR LF / > " '
    // A tag start whose name, letters in any case, is tr (`<tr` or `</tr`
    // and a name stop), td, or begins with ta or tb (table and tbody).
    kPlaneRow,
    kPlaneCell,
    kPlaneLong,
    kPlaneCount
};

// Fills planes[p * words + k] for every plane p and word k from the bytes
// text[0 .. 64 * words); the planes of a byte look at the four after it.
// REQUIRES: text[0 .. 64 * words + 4) is readable.
using PlaneFunction = void (*)(const char* text, size_t words, uint64_t* planes);

// The implementation this processor runs best.
void ComputePlanes(const char* text, size_t words, uint64_t* planes);

// Where a skimming scan must stop (block_scanner.h): the first position j in
// text[0 .. count) at which stands, outside a comment, `<!`, `<t?b` or
// `</t?b` (the start of a comment opener or of a tbody tag, letters in any
// case) or, in a comment, `-->`; or else a zero byte or a CR that no LF
// follows. `count` when there is none. The bytes text[count .. count + 3)
// are read too. REQUIRES: they are readable.
using SkimFunction = size_t (*)(const char* text, size_t count, bool inComment);
size_t FindSkimStop(const char* text, size_t count, bool inComment);

struct PlaneVariant {
    const char* name;
    PlaneFunction planes;
    SkimFunction skim;
};

// For tests and fuzzing: every implementation this build has and this
// processor can run, the portable one first, the chosen one last.
std::vector<PlaneVariant> PlaneVariants();

}  // namespace tabulon::html
