// The byte searches, every implementation the machine runs, against slow
// predicates: every length up to 200, every start, a hit planted at every
// position (or none) in bytes that hold no other, and dense random bytes.
// Each range is a heap block of exactly its length, so a read past its end
// shows under AddressSanitizer.

#include "html/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tabulon_test {
namespace {

using tabulon::html::ByteSearchVariant;
using tabulon::html::ByteSearchVariants;

constexpr int kMaxLength = 200;

// A range of exactly `length` bytes on the heap.
struct Range {
    explicit Range(int length) : length(length), bytes(new char[static_cast<size_t>(length)]) {}
    int length;
    std::unique_ptr<char[]> bytes;
};

// Which positions are hits, by the search's definition.
using Predicate = std::function<bool(const char* text, int length, int j)>;
// A variant's answer from p; -1 for none.
using Search = std::function<int(const ByteSearchVariant&, const char* text, int length, int p)>;

// The first hit at or after each start 0..length, from the predicate alone.
std::vector<int> FirstHits(const Range& range, const Predicate& isHit) {
    std::vector<int> first(static_cast<size_t>(range.length) + 1, -1);
    for (int j = range.length - 1; j >= 0; --j) {
        first[static_cast<size_t>(j)] =
            isHit(range.bytes.get(), range.length, j) ? j : first[static_cast<size_t>(j) + 1];
    }
    return first;
}

// Every variant from every start of `range`; false after the first failure.
bool AllVariantsAgree(const Range& range, const Predicate& isHit, const Search& search,
                      const std::string& what) {
    const std::vector<int> expected = FirstHits(range, isHit);
    for (const ByteSearchVariant& variant : ByteSearchVariants()) {
        for (int p = 0; p <= range.length; ++p) {
            const int got = search(variant, range.bytes.get(), range.length, p);
            if (got != expected[static_cast<size_t>(p)]) {
                ADD_FAILURE() << variant.name << " " << what << ": length " << range.length
                              << ", from " << p << ": got " << got << ", expected "
                              << expected[static_cast<size_t>(p)];
                return false;
            }
        }
    }
    return true;
}

// Bytes of every value, 0 and >= 0x80 among them, except the ones `avoid`
// marks, so that only planted bytes can be hits.
std::vector<char> Background(const std::function<bool(unsigned char)>& avoid) {
    std::vector<char> pool;
    for (int b = 0; b < 256; ++b) {
        if (!avoid(static_cast<unsigned char>(b))) {
            pool.push_back(static_cast<char>(b));
        }
    }
    return pool;
}

void Fill(Range& range, const std::vector<char>& pool, int seed) {
    for (int i = 0; i < range.length; ++i) {
        range.bytes[static_cast<size_t>(i)] =
            pool[static_cast<size_t>(i * 37 + seed) % pool.size()];
    }
}

// Every length, every planted position (-1: none), every start; `plant`
// writes the hit at m.
void CheckPlanted(const std::vector<char>& pool, const Predicate& isHit, const Search& search,
                  const std::function<void(Range&, int m)>& plant, const std::string& what) {
    for (int length = 0; length <= kMaxLength; ++length) {
        for (int m = -1; m < length; ++m) {
            Range range(length);
            Fill(range, pool, length + m);
            if (m >= 0) {
                plant(range, m);
            }
            if (!AllVariantsAgree(range, isHit, search,
                                  what + " planted at " + std::to_string(m))) {
                return;
            }
        }
    }
}

// Random ranges of every length over a small alphabet full of hits and near
// misses.
void CheckRandom(const std::string& alphabet, const Predicate& isHit, const Search& search,
                 const std::string& what) {
    std::mt19937 random(12);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 4; ++round) {
        for (int length = 0; length <= kMaxLength; ++length) {
            Range range(length);
            for (int i = 0; i < length; ++i) {
                range.bytes[static_cast<size_t>(i)] = alphabet[pick(random)];
            }
            if (!AllVariantsAgree(range, isHit, search, what + " random")) {
                return;
            }
        }
    }
}

TEST(ByteSearch, VariantsCoverTheProcessor) {
    std::vector<std::string> names;
    for (const ByteSearchVariant& variant : ByteSearchVariants()) {
        names.push_back(variant.name);
    }
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.front(), "scalar");
    EXPECT_EQ(names.back(), "chosen");
#if defined(__x86_64__)
    EXPECT_NE(std::find(names.begin(), names.end(), "sse2"), names.end());
    __builtin_cpu_init();
    EXPECT_EQ(std::find(names.begin(), names.end(), "avx2") != names.end(),
              __builtin_cpu_supports("avx2") != 0);
#endif
}

TEST(ByteSearch, FindByteFindsTheFirstOccurrence) {
    // A markup byte, one above 0x7F (sign extension) and the zero byte.
    for (const char c : {'<', '\xE9', '\0'}) {
        const Predicate isHit = [c](const char* text, int, int j) { return text[j] == c; };
        const Search search = [c](const ByteSearchVariant& v, const char* text, int length, int p) {
            return v.findByte(text, length, p, c);
        };
        const std::string what = "byte " + std::to_string(static_cast<unsigned char>(c));
        CheckPlanted(
            Background([c](unsigned char b) { return b == static_cast<unsigned char>(c); }), isHit,
            search, [c](Range& r, int m) { r.bytes[static_cast<size_t>(m)] = c; }, what);
        CheckRandom(std::string("<a\xE9\x3C\xBC") + '\0', isHit, search, what);
    }
}

TEST(ByteSearch, FindTagStopFindsTheFirstEndOrQuote) {
    const auto isStop = [](char b) { return b == '>' || b == '"' || b == '\''; };
    const Predicate isHit = [isStop](const char* text, int, int j) { return isStop(text[j]); };
    // No stop answers the range's length.
    const Search search = [](const ByteSearchVariant& v, const char* text, int length, int p) {
        const int stop = v.findTagStop(text, length, p);
        return stop == length ? -1 : stop;
    };
    const char stops[] = {'>', '"', '\''};
    CheckPlanted(
        Background([isStop](unsigned char b) { return isStop(static_cast<char>(b)); }), isHit,
        search, [&stops](Range& r, int m) { r.bytes[static_cast<size_t>(m)] = stops[m % 3]; },
        "tag stop");
    // Near misses: `>` + 0x80, `"` + 0x80, and the bytes next to the stops.
    CheckRandom("a>\"'\xBE\xA2\xA7=<&(", isHit, search, "tag stop");
}

TEST(ByteSearch, FindNameCandidateFindsBangsAndFittingNameEnds) {
    struct Case {
        int n;
        char first;  // as folded: lower case
        char last;
    };
    // One letter, the short names of a table, a longer one, one longer than a
    // vector block, and a name whose ends are one letter.
    const Case cases[] = {
        {1, 't', 't'}, {2, 't', 'd'}, {5, 't', 'e'}, {40, 'x', 'y'}, {3, 'a', 'a'}};
    for (const Case& c : cases) {
        const auto first = static_cast<unsigned char>(c.first);
        const auto last = static_cast<unsigned char>(c.last);
        const int n = c.n;
        const Predicate isHit = [=](const char* text, int length, int j) {
            const auto b = static_cast<unsigned char>(text[j]);
            return b == '!' || (j + n <= length && (b | 0x20) == first &&
                                (static_cast<unsigned char>(text[j + n - 1]) | 0x20) == last);
        };
        const Search search = [=](const ByteSearchVariant& v, const char* text, int length, int p) {
            return v.findNameCandidate(text, length, p, n, first, last);
        };
        const std::string what = "name of " + std::to_string(n) + " " + c.first + ".." + c.last;
        // Planted: a `!`, the name's ends in upper or lower case (the last
        // one where it fits), or its first letter alone, which is no hit.
        const auto plant = [=](Range& r, int m) {
            char* bytes = r.bytes.get();
            switch (m % 4) {
                case 0:
                    bytes[m] = '!';
                    break;
                case 1:
                case 2:
                    bytes[m] = static_cast<char>(m % 4 == 1 ? c.first : c.first - 0x20);
                    if (m + n - 1 < r.length) {
                        bytes[m + n - 1] = static_cast<char>(m % 4 == 1 ? c.last - 0x20 : c.last);
                    }
                    break;
                default:
                    bytes[m] = c.first;
                    break;
            }
        };
        CheckPlanted(Background([=](unsigned char b) {
                         return b == '!' || (b | 0x20) == first || (b | 0x20) == last;
                     }),
                     isHit, search, plant, what);
        // The letters with bit 0x80 set fold onto nothing.
        std::string alphabet = "!<>/";
        for (const char letter : {c.first, c.last}) {
            alphabet += {letter, static_cast<char>(letter - 0x20), static_cast<char>(letter | 0x80),
                         static_cast<char>(letter ^ 0x20 ^ 0x80)};
        }
        CheckRandom(alphabet, isHit, search, what);
    }
}

}  // namespace
}  // namespace tabulon_test
