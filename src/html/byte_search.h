// The byte searches of the tag scanner over the bytes text[p..length) of one
// line: nothing outside text[0..length) is ever read. On x86 they use SSE2,
// and AVX2 where the processor has it (checked once at start-up); elsewhere
// a word at a time.
#pragma once

#include <vector>

namespace tabulon::html {

// REQUIRES for all: 0 <= p <= length.

// Position of the first byte c at or after p, or -1.
int FindByte(const char* text, int length, int p, char c);

// Position of the first `>`, `"` or `'` at or after p, or `length`.
int FindTagStop(const char* text, int length, int p);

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
