// The first stage of the block scanner (html/block_scanner.h): each byte of
// a stretch of the report classified at once, one bit a byte, 64 bytes to a
// word. Word k of plane P has bit i set when byte 64k + i belongs to P. On x86
// with SSE2 (every x86-64 processor, and the i686 build), and AVX2 where the
// processor has it (checked once at start-up); elsewhere a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tabulon::html {

enum BytePlane : unsigned {
    kPlaneLt,    // <
    kPlaneGt,    // >
    kPlaneDq,    // "
    kPlaneSq,    // '
    kPlaneBs,    // backslash
    kPlaneLf,    // LF
    kPlaneCr,    // CR
    kPlaneNul,   // zero byte
    kPlaneSl,    // /
    kPlaneBang,  // !
    kPlaneOp,    // a byte after `<` that opens a tag: / ! ? a-z A-Z
    kPlaneStop,  // ends a tag name's plain run: space TAB CR LF / > " '
    kPlaneT,     // t or T
    kPlaneCount
};

// Fills planes[p * words + k] for every plane p and word k from the bytes
// text[0 .. 64 * words). REQUIRES: those bytes are readable.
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
