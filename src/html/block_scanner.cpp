#include "html/block_scanner.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "files/line_scan.h"
#include "html/attribute_scan.h"
#include "html/byte_planes.h"
#include "html/char_classes.h"
#include "html/report_reader.h"
#include "html/scan_window.h"
#include "html/tag_iterator.h"

namespace tabulon::html {
namespace {

using Iterator = CZtHtmlTagIterator_Base;

constexpr uint64_t kChunk = line_scan::kChunkBytes;
// A batch of the cheap reading: the bytes one set of planes covers.
constexpr size_t kBatchWords = 256;
constexpr uint64_t kBatchBytes = kBatchWords * 64;
// Bytes past a batch that its last word looks at (the next byte, a name).
constexpr uint64_t kMargin = 64;
// A tag longer than this is read byte by byte: its `<` must stay resident
// while the cheap reading looks for its end.
constexpr uint64_t kRegionCap = 16 * 1024;
// A name that could equal one of the four: never more bytes than this (five
// characters of at most four bytes).
constexpr size_t kLongestName = 24;

// The word of `plane` shifted so that bit i stands for byte i + n (n < 64),
// the bytes after the word taken from the next.
inline uint64_t Ahead(const uint64_t* plane, size_t k, unsigned n) {
    return (plane[k] >> n) | (plane[k + 1] << (64 - n));
}

// Bit i: the parity of the bits 0..i of x.
inline uint64_t PrefixXor(uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// a + b + carry; the carry out.
inline bool AddWithCarry(uint64_t a, uint64_t b, bool carry, uint64_t& sum) {
    const uint64_t first = a + b;
    sum = first + (carry ? 1 : 0);
    return first < a || sum < first;
}

inline unsigned Lowest(uint64_t x) {
    return static_cast<unsigned>(std::countr_zero(x));
}

inline unsigned Highest(uint64_t x) {
    return 63u - static_cast<unsigned>(std::countl_zero(x));
}

inline unsigned char Fold(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

inline bool IsNameStop(char c) {
    return EndsTagName(c) || IsQuoteByte(c);
}

const char* const kNames[] = {"tr", "td", "table", "tbody"};

// Which of the four names a tag's name is, as the iterator's case-blind
// comparison of its stored name would answer: the name as a text (up to a
// zero byte), compared with CompareText where it holds bytes beyond ASCII.
// -1: none.
int ClassifyName(const char* name, size_t length) {
    const void* zero = std::memchr(name, '\0', length);
    if (zero != nullptr) {
        length = static_cast<size_t>(static_cast<const char*>(zero) - name);
    }
    bool ascii = true;
    for (size_t i = 0; i < length && i <= kLongestName; ++i) {
        ascii = ascii && static_cast<unsigned char>(name[i]) < 0x80;
    }
    if (!ascii) {
        if (length > kLongestName) {
            return -1;
        }
        char text[kLongestName + 1];
        std::memcpy(text, name, length);
        text[length] = '\0';
        for (int i = 0; i < 4; ++i) {
            if (CZtString::CompareText(text, kNames[i], -1, true, 0, 0) == 0) {
                return i;
            }
        }
        return -1;
    }
    if (length == 2 && Fold(name[0]) == 't') {
        const unsigned char second = Fold(name[1]);
        return second == 'r' ? 0 : second == 'd' ? 1 : -1;
    }
    if (length == 5 && Fold(name[0]) == 't') {
        for (int i = 2; i < 4; ++i) {
            bool same = true;
            for (size_t j = 1; j < 5; ++j) {
                same = same && Fold(name[j]) == static_cast<unsigned char>(kNames[i][j]);
            }
            if (same) {
                return i;
            }
        }
    }
    return -1;
}

}  // namespace

BlockScanner::BlockScanner(const ReportReader& reader, const ScanQuery& query,
                           const ScanPlace& from, uint32_t windowBytes)
    : m_reader(reader),
      m_query(query),
      m_window(std::make_unique<ScanWindow>(reader, windowBytes)),
      m_planes(kPlaneCount * (kBatchWords + 1)),
      m_pos(from.pos),
      m_lineStart(from.lineStart),
      m_afterRow(from.afterRow),
      m_covered(from.lineStart) {
    if (query.cellAttribute != nullptr) {
        m_cellAttribute.Assign(query.cellAttribute);
    }
    if (query.tableAttribute != nullptr) {
        m_tableAttribute.Assign(query.tableAttribute);
    }
    m_out.reserve(64);
}

BlockScanner::~BlockScanner() = default;

const ScanTag& BlockScanner::Next() {
    while (m_outNext >= m_out.size()) {
        m_out.clear();
        m_outNext = 0;
        if (m_ended) {
            return m_endTag;
        }
        Step();
    }
    return m_out[m_outNext++];
}

void BlockScanner::Step() {
    if (m_lineEnd == kUnknown || m_pos >= m_lineEnd) {
        EnterLine();
        return;
    }
    if (m_mode == Mode::kSeeking && m_linePlain && m_pos >= m_handBack && FastBatch()) {
        return;
    }
    SlowStep();
}

void BlockScanner::NoteCovered(uint64_t from, uint64_t to) {
    if (from <= m_covered && to > m_covered) {
        m_covered = to;
        m_reader.NoteZeroFree(0, m_covered);
    }
}

void BlockScanner::EmitMark(ScanTag::Type type, uint64_t start) {
    ScanTag mark;
    mark.type = type;
    mark.start = static_cast<uint32_t>(start);
    mark.lineStart = static_cast<uint32_t>(start);
    if (type == ScanTag::kEnd) {
        m_ended = true;
        m_endTag = mark;
        return;
    }
    m_out.push_back(mark);
}

// ---- lines ----

void BlockScanner::EnterLine() {
    if (m_lineEnd != kUnknown) {
        m_lineStart = m_lineEnd;
        m_pos = m_lineStart;
        m_lineEnd = kUnknown;
    }
    if (m_skimming && m_pos == m_lineStart && !SkimToLine()) {
        return;
    }
    bool plain = false;
    const uint64_t length = CutLine(m_lineStart, plain);
    if (length == 0) {
        EmitMark(ScanTag::kEnd, m_lineStart);
        return;
    }
    m_lineEnd = m_lineStart + length;
    m_linePlain = plain;
    if (length > static_cast<uint64_t>(INT32_MAX)) {
        // The iterator's positions cannot address it: it passes the line as
        // if it were empty, and the conversion is refused.
        EmitMark(ScanTag::kLongLine, m_lineStart);
        m_pos = m_lineEnd;
    }
}

// The length of the line that starts at `start` under ReadLine's cut: the
// first LF, or a CR LF, where no zero byte or lone CR comes first (`plain`);
// the 255-byte chunk rules from the chunk that holds such a byte otherwise.
uint64_t BlockScanner::CutLine(uint64_t start, bool& plain) {
    ScanWindow& w = *m_window;
    plain = true;
    uint64_t pos = start;  // a chunk start, counted from the line's start
    uint64_t length = 0;
    for (;;) {
        w.Load(pos, pos, w.GetCapacity());
        const uint64_t end = w.End();
        if (pos >= end) {
            return length;  // the data ends right after a full chunk
        }
        const char* bytes = w.At(pos);
        const size_t count = static_cast<size_t>(end - pos);
        const void* lf = std::memchr(bytes, '\n', count);
        const size_t upTo = lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes) : count;
        const void* cr = std::memchr(bytes, '\r', upTo);
        const void* zero = std::memchr(bytes, '\0', upTo);
        const char* stop = static_cast<const char*>(lf);
        if (cr != nullptr && (stop == nullptr || cr < stop)) {
            stop = static_cast<const char*>(cr);
        }
        if (zero != nullptr && (stop == nullptr || zero < stop)) {
            stop = static_cast<const char*>(zero);
        }
        if (stop == nullptr) {
            if (end >= w.DataEnd()) {
                NoteCovered(pos, end);
                return length + (end - pos);  // the last, short chunk keeps it all
            }
            // Whole chunks of the line; the rest is looked at again with more.
            const uint64_t whole = count / kChunk * kChunk;
            NoteCovered(pos, pos + whole);
            length += whole;
            pos += whole;
            continue;
        }
        const uint64_t at = pos + static_cast<uint64_t>(stop - bytes);
        if (*stop == '\n') {
            NoteCovered(pos, at + 1);
            return length + (at + 1 - pos);
        }
        if (*stop == '\r') {
            if (at + 1 >= end && end < w.DataEnd()) {
                // The byte after the CR is not resident: read on from its chunk.
                const uint64_t chunk = pos + (at - pos) / kChunk * kChunk;
                if (chunk > pos) {
                    NoteCovered(pos, chunk);
                    length += chunk - pos;
                    pos = chunk;
                    continue;
                }
                w.Load(pos, pos, static_cast<uint32_t>(at + 2 - pos));
            }
            if (at + 1 < w.DataEnd() && w.ByteAt(at + 1) == '\n') {
                // CR LF ends the line after the LF however the chunks fall.
                NoteCovered(pos, at + 2);
                return length + (at + 2 - pos);
            }
        }
        // A zero byte or a lone CR: the chunk rules, chunk by chunk.
        plain = false;
        if (*stop == '\0') {
            m_reader.NoteZeroAt(at);
        }
        uint64_t chunk = pos + (at - pos) / kChunk * kChunk;
        NoteCovered(pos, chunk);
        length += chunk - pos;
        for (;;) {
            w.Load(chunk, chunk, static_cast<uint32_t>(kChunk + 1));
            const uint64_t available = w.End() > chunk ? w.End() - chunk : 0;
            const auto n = static_cast<unsigned>(std::min<uint64_t>(available, kChunk));
            if (n == 0) {
                return length;
            }
            const char* text = w.At(chunk);
            if (const void* z = std::memchr(text, '\0', n)) {
                m_reader.NoteZeroAt(chunk +
                                    static_cast<uint64_t>(static_cast<const char*>(z) - text));
            }
            const line_scan::ChunkScan scan = line_scan::ScanChunk(text, n);
            length += scan.textLength;
            if (scan.end == line_scan::ChunkEnd::Continue) {
                chunk += n;
                break;  // the plain search again from the next chunk
            }
            if (scan.end == line_scan::ChunkEnd::CrAtChunkEnd && available > n && text[n] == '\n') {
                length += 1;
            }
            return length;
        }
        pos = chunk;
    }
}

// ---- skimming ----

// Moves to the start of the next line that can hold a comment's opener or
// closer (as the mode asks) or a tbody tag, or that holds a zero byte or a
// lone CR; on the way every line is checked for its length. False when the
// scan ended instead.
bool BlockScanner::SkimToLine() {
    ScanWindow& w = *m_window;
    uint64_t lineStart = m_lineStart;
    uint64_t from = m_lineStart;
    for (;;) {
        w.Load(from, from, w.GetCapacity());
        const uint64_t end = w.End();
        const bool last = end >= w.DataEnd();
        // Candidates look up to three bytes ahead: those must be resident.
        const uint64_t searchEnd = last ? end : std::max(from, end - 3);
        const char* bytes = w.At(from);
        const size_t count = static_cast<size_t>(searchEnd - from);
        const size_t stop = FindSkimStop(bytes, count, m_mode == Mode::kInComment);
        const void* firstLf = std::memchr(bytes, '\n', stop);
        if (firstLf != nullptr) {
            const uint64_t firstEnd =
                from + static_cast<uint64_t>(static_cast<const char*>(firstLf) - bytes) + 1;
            if (firstEnd - lineStart > static_cast<uint64_t>(INT32_MAX)) {
                break;  // the line is read, and found too long
            }
            const char* lastLf = static_cast<const char*>(firstLf);
            for (const char* p = lastLf;
                 (p = static_cast<const char*>(std::memchr(
                      p + 1, '\n', static_cast<size_t>(bytes + stop - p - 1)))) != nullptr;) {
                lastLf = p;
            }
            lineStart = from + static_cast<uint64_t>(lastLf - bytes) + 1;
        }
        NoteCovered(from, from + stop);
        if (stop < count) {
            break;
        }
        if (last) {
            if (end - lineStart > static_cast<uint64_t>(INT32_MAX)) {
                break;
            }
            // Lines of nothing the scan asks for, to the end of the data.
            EmitMark(ScanTag::kEnd, end);
            return false;
        }
        from = searchEnd;
    }
    m_lineStart = lineStart;
    m_pos = lineStart;
    return true;
}

// ---- the cheap reading ----

bool BlockScanner::FastBatch() {
    ScanWindow& w = *m_window;
    const uint64_t keep = std::min(m_open ? m_openStart : m_pos, m_pos > 0 ? m_pos - 1 : 0);
    w.Load(keep, m_pos, static_cast<uint32_t>(kBatchBytes + 2 * kMargin));
    const uint64_t end = w.End();
    const uint64_t dataEnd = w.DataEnd();
    const bool atDataEnd = end >= dataEnd;
    const uint64_t usable = atDataEnd ? end : (end > m_pos + kMargin ? end - kMargin : m_pos);
    if (usable <= m_pos) {
        return false;
    }
    // Only lines whose ends are resident are entered: the last line start
    // before `usable` bounds the batch, unless the data ends here.
    uint64_t limit = usable;
    if (!atDataEnd && m_lineEnd <= usable) {
        const char* from = w.At(m_lineEnd - 1);
        const auto span = static_cast<size_t>(usable - (m_lineEnd - 1));
        const char* last = from;
        for (size_t back = span; back > 0; --back) {
            if (from[back - 1] == '\n') {
                last = from + back - 1;
                break;
            }
        }
        limit = m_lineEnd - 1 + static_cast<uint64_t>(last - from) + 1;
    }
    limit = std::min(limit, m_pos + kBatchBytes);
    if (m_skimming) {
        limit = std::min(limit, m_lineEnd);  // each line start is a chance to skim
    }
    const auto words = static_cast<size_t>((limit - m_pos + 63) / 64);
    const size_t stride = words + 1;
    uint64_t* planes = m_planes.data();
    ComputePlanes(w.At(m_pos), stride, planes);
    const auto plane = [planes, stride](unsigned p) { return planes + p * stride; };

    // A zero byte or a lone CR ends the batch at the start of its line: such
    // a line is cut by the chunk rules before any of it is read.
    {
        const uint64_t* nul = plane(kPlaneNul);
        const uint64_t* cr = plane(kPlaneCr);
        const uint64_t* lf = plane(kPlaneLf);
        for (size_t k = 0; k < words; ++k) {
            const uint64_t base = m_pos + 64 * k;
            const uint64_t valid =
                limit - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (limit - base)) - 1;
            const uint64_t odd = (nul[k] | (cr[k] & ~Ahead(lf, k, 1))) & valid;
            if (odd == 0) {
                continue;
            }
            const uint64_t at = base + Lowest(odd);
            // The LF before it: in this word or an earlier one (there is one,
            // since the current line holds no such byte).
            uint64_t lineStart = m_pos;
            for (size_t j = k + 1; j-- > 0;) {
                const uint64_t bits =
                    j == k ? lf[j] & ((uint64_t{1} << (at - (m_pos + 64 * j))) - 1) : lf[j];
                if (bits != 0) {
                    lineStart = m_pos + 64 * j + Highest(bits) + 1;
                    break;
                }
            }
            limit = std::max(lineStart, m_pos);
            break;
        }
    }
    if (limit <= m_pos) {
        return false;
    }
    const size_t batchWords = static_cast<size_t>((limit - m_pos + 63) / 64);

    const uint64_t* ltP = plane(kPlaneLt);
    const uint64_t* gtP = plane(kPlaneGt);
    const uint64_t* dqP = plane(kPlaneDq);
    const uint64_t* sqP = plane(kPlaneSq);
    const uint64_t* bsP = plane(kPlaneBs);
    const uint64_t* lfP = plane(kPlaneLf);
    const uint64_t* slP = plane(kPlaneSl);
    const uint64_t* bangP = plane(kPlaneBang);
    const uint64_t* opP = plane(kPlaneOp);
    const uint64_t* stopP = plane(kPlaneStop);
    const uint64_t* tP = plane(kPlaneT);

    bool open = m_open;
    bool nameOpen = m_nameOpen;
    bool dqOdd = m_dqOdd;
    bool sqOdd = m_sqOdd;
    uint64_t openStart = m_openStart;
    bool bsLast = m_pos > 0 && w.ByteAt(m_pos - 1) == '\\';
    bool sLast = open && openStart + 1 == m_pos;
    uint64_t lineStart = m_lineStart;
    const uint64_t batchStart = m_pos;
    const uint64_t firstLineStart = m_lineStart;
    const uint64_t firstLineEnd = m_lineEnd;

    for (size_t k = 0; k < batchWords; ++k) {
        const uint64_t base = batchStart + 64 * k;
        const uint64_t valid =
            limit - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (limit - base)) - 1;
        const uint64_t lt = ltP[k] & valid;
        const uint64_t gt = gtP[k] & valid;
        const uint64_t dq = dqP[k] & valid;
        const uint64_t sq = sqP[k] & valid;
        const uint64_t bs = bsP[k] & valid;
        const uint64_t lf = lfP[k] & valid;
        const uint64_t sl = slP[k] & valid;
        const uint64_t stop = stopP[k] & valid;
        const uint64_t sl1 = Ahead(slP, k, 1);

        // Tag starts: `<` and a byte that opens a tag.
        const uint64_t starts = lt & Ahead(opP, k, 1);
        uint64_t bad = starts & Ahead(bangP, k, 1);  // comments and <! tags: byte by byte
        // Each tag's bytes up to its first `>`; bit i: byte i lies in one.
        const uint64_t notGt = ~gt;
        uint64_t sum = 0;
        const bool openOut = AddWithCarry(notGt, starts, open, sum);
        const uint64_t inTag = (sum ^ notGt ^ starts) & valid;
        bad |= starts & inTag;  // a `<` inside a tag
        bad |= lf & inTag;      // a tag that does not end on its line
        const uint64_t quotes = dq | sq;
        bad |= ((bs << 1) | (bsLast ? 1 : 0)) & quotes & inTag;  // escaped quotes
        const uint64_t dqIn = dq & inTag;
        const uint64_t sqIn = sq & inTag;
        if ((dqIn != 0 || dqOdd) && (sqIn != 0 || sqOdd)) {
            bad |= 1;  // both kinds of quote: which one counts needs the order
        }
        const uint64_t closers = gt & inTag;
        const uint64_t dqParity = PrefixXor(dqIn) ^ (dqOdd ? ~uint64_t{0} : 0);
        const uint64_t sqParity = PrefixXor(sqIn) ^ (sqOdd ? ~uint64_t{0} : 0);
        bad |= (dqParity | sqParity) & closers;  // a `>` inside quotes
        // Each name's plain run, from the `<` to the byte that ends it (the
        // `/` of `</` does not); a quote there changes how the name is read.
        const uint64_t nameStops = stop & ~(sl & ((starts << 1) | (sLast ? 1 : 0)));
        const uint64_t notStop = ~nameStops;
        uint64_t nameSum = 0;
        const bool nameOpenOut = AddWithCarry(notStop, starts, nameOpen, nameSum);
        const uint64_t inName = (nameSum ^ notStop ^ starts) & valid;
        bad |= inName & nameStops & quotes;
        uint64_t newOpenStart = openStart;
        if (openOut) {
            newOpenStart = starts != 0 ? base + Highest(starts) : openStart;
            if (limit >= dataEnd && base + 64 >= limit) {
                bad |= 1;  // a tag that the data's end leaves open
            }
            if (base + 64 - newOpenStart > kRegionCap) {
                bad |= 1;
            }
        }
        if (bad != 0) {
            const uint64_t at = open ? openStart : base;
            m_pending.valid = false;
            m_open = m_nameOpen = m_dqOdd = m_sqOdd = false;
            m_pos = at;
            m_mode = Mode::kSeeking;
            m_handBack = base + 64;
            m_lineStart = lineStart;
            if (lineStart == firstLineStart) {
                m_lineEnd = firstLineEnd;
            } else {
                const char* p = w.At(at);
                const void* lfAt = std::memchr(p, '\n', static_cast<size_t>(end - at));
                m_lineEnd = lfAt
                                ? at + static_cast<uint64_t>(static_cast<const char*>(lfAt) - p) + 1
                                : dataEnd;
            }
            m_linePlain = true;
            NoteCovered(batchStart, at);
            return true;
        }

        // The word reads the cheap way: hand out its tags.
        if (m_pending.valid && closers != 0) {
            const uint64_t tagEnd = base + Lowest(closers);
            int kind = m_pending.kind;
            if (kind == Iterator::kOpening && w.ByteAt(tagEnd - 1) == '/') {
                kind = Iterator::kSelfClosing;
            }
            m_pending.valid = false;
            Emit(m_pending.name, kind, m_pending.start, tagEnd, m_pending.lineStart,
                 w.At(m_pending.start), m_pending.nameBytes);
        }
        uint64_t candidates = starts & ((Ahead(tP, k, 1) & ~sl1) | (sl1 & Ahead(tP, k, 2)));
        while (candidates != 0) {
            const unsigned i = Lowest(candidates);
            candidates &= candidates - 1;
            const uint64_t start = base + i;
            const bool closing = ((sl1 >> i) & 1) != 0;
            const char* name = w.At(start + 1 + (closing ? 1 : 0));
            size_t nameLength = 0;
            while (nameLength <= kLongestName && !IsNameStop(name[nameLength])) {
                ++nameLength;
            }
            const int which = nameLength <= kLongestName ? ClassifyName(name, nameLength) : -1;
            if (which < 0) {
                continue;
            }
            const uint64_t below = i == 0 ? 0 : lf & ((uint64_t{1} << i) - 1);
            const uint64_t tagLine = below != 0 ? base + Highest(below) + 1 : lineStart;
            const uint64_t after = i == 63 ? 0 : closers & ~((uint64_t{2} << i) - 1);
            const int kind = closing ? Iterator::kClosing : Iterator::kOpening;
            if (after == 0) {
                // Its `>` lies in a later word.
                m_pending = {true,  static_cast<ScanName>(which), kind,
                             start, static_cast<int>(nameLength), tagLine};
                continue;
            }
            const uint64_t tagEnd = base + Lowest(after);
            const int endKind = kind == Iterator::kOpening && w.ByteAt(tagEnd - 1) == '/'
                                    ? Iterator::kSelfClosing
                                    : kind;
            Emit(static_cast<ScanName>(which), endKind, start, tagEnd, tagLine, w.At(start),
                 static_cast<int>(nameLength));
        }

        if (lf != 0) {
            lineStart = base + Highest(lf) + 1;
        }
        open = openOut;
        nameOpen = nameOpenOut;
        dqOdd = openOut && (dqParity >> 63) != 0;
        sqOdd = openOut && (sqParity >> 63) != 0;
        openStart = newOpenStart;
        bsLast = (bs >> 63) != 0;
        sLast = (starts >> 63) != 0;
    }

    m_open = open;
    m_nameOpen = nameOpen;
    m_dqOdd = dqOdd;
    m_sqOdd = sqOdd;
    m_openStart = openStart;
    m_pos = limit;
    NoteCovered(batchStart, limit);
    if (w.ByteAt(limit - 1) == '\n') {
        m_lineStart = limit;
        m_lineEnd = kUnknown;
    } else if (lineStart != firstLineStart) {
        m_lineStart = lineStart;
        const char* p = w.At(limit);
        const void* lfAt = std::memchr(p, '\n', static_cast<size_t>(end - limit));
        m_lineEnd =
            lfAt ? limit + static_cast<uint64_t>(static_cast<const char*>(lfAt) - p) + 1 : dataEnd;
    }
    return true;
}

// ---- byte by byte, every rule ----

uint64_t BlockScanner::FindInLine(uint64_t from, char wanted) {
    ScanWindow& w = *m_window;
    while (from < m_lineEnd) {
        w.Load(from, from, static_cast<uint32_t>(std::min<uint64_t>(m_lineEnd - from, 65536)));
        const uint64_t end = std::min(w.End(), m_lineEnd);
        if (end <= from) {
            return kUnknown;
        }
        const char* p = w.At(from);
        const void* hit = std::memchr(p, wanted, static_cast<size_t>(end - from));
        if (hit != nullptr) {
            return from + static_cast<uint64_t>(static_cast<const char*>(hit) - p);
        }
        from = end;
    }
    return kUnknown;
}

char BlockScanner::ByteAt(uint64_t pos) {
    ScanWindow& w = *m_window;
    if (!w.Holds(pos)) {
        w.Load(pos > 16 ? pos - 16 : 0, pos, 64);
        if (!w.Holds(pos)) {
            return '\0';
        }
    }
    return w.ByteAt(pos);
}

void BlockScanner::SlowStep() {
    const uint64_t lineEnd = m_lineEnd;
    if (m_mode == Mode::kInComment) {
        // The closer lies wholly on the line; it is looked for from the last
        // hyphen of `<!--` on.
        for (uint64_t q = m_pos;;) {
            q = FindInLine(q, '-');
            if (q == kUnknown) {
                m_pos = lineEnd;
                return;
            }
            if (q + 2 < lineEnd && ByteAt(q + 1) == '-' && ByteAt(q + 2) == '>') {
                m_pos = q + 3;
                m_mode = Mode::kSeeking;
                return;
            }
            ++q;
        }
    }
    const uint64_t q = FindInLine(m_pos, '<');
    if (q == kUnknown) {
        m_pos = lineEnd;
        return;
    }
    if (q + 3 < lineEnd && ByteAt(q + 1) == '!' && ByteAt(q + 2) == '-' && ByteAt(q + 3) == '-') {
        m_mode = Mode::kInComment;
        m_pos = q + 3;
        return;
    }
    if (q + 1 < lineEnd && IsTagOpenerByte(ByteAt(q + 1))) {
        ReadTagSlowly(q);
        return;
    }
    m_pos = q + 1;
}

void BlockScanner::ReadTagSlowly(uint64_t start) {
    ScanWindow& w = *m_window;
    const uint64_t lineEnd = m_lineEnd;
    int kind = Iterator::kOpening;
    uint64_t p = start + 1;
    if (ByteAt(p) == '/') {
        kind = Iterator::kClosing;
        ++p;
    }
    const uint64_t nameStart = p;
    bool nameRead = false;
    uint64_t nameEnd = nameStart;
    int which = -1;
    char quote = 0;
    char previous = ByteAt(p - 1);
    // The tag's bytes are kept while it may be handed out with its
    // attributes: until its name shows it is none of the four.
    bool keeping = true;
    m_tagBytes.assign(1, '<');
    if (kind == Iterator::kClosing) {
        m_tagBytes += '/';
    }
    uint64_t end = kUnknown;
    while (p < lineEnd && end == kUnknown) {
        w.Load(p - 1, p, static_cast<uint32_t>(std::min<uint64_t>(lineEnd - p, 65536)));
        const uint64_t stretchEnd = std::min(w.End(), lineEnd);
        if (stretchEnd <= p) {
            break;  // the data ended early
        }
        for (; p < stretchEnd; ++p) {
            const char c = w.ByteAt(p);
            if (quote == 0 && !nameRead && EndsTagName(c)) {
                nameRead = true;
                nameEnd = p;
                const auto length = static_cast<size_t>(nameEnd - nameStart);
                which = keeping && length <= kLongestName
                            ? ClassifyName(m_tagBytes.data() + (nameStart - start), length)
                            : -1;
                keeping = which >= 0;
            }
            if (keeping) {
                m_tagBytes += c;
                if (!nameRead && p - nameStart >= kLongestName) {
                    keeping = false;  // a name that long is none of the four
                }
            }
            if (IsQuoteByte(c) && previous != '\\') {
                if (quote == 0) {
                    quote = c;
                } else if (quote == c) {
                    quote = 0;
                }
            } else if (c == '>' && quote == 0) {
                end = p;
                if (kind == Iterator::kOpening && previous == '/') {
                    kind = Iterator::kSelfClosing;
                }
                break;
            }
            previous = c;
        }
    }
    if (end == kUnknown) {
        kind = Iterator::kNoTag;  // the line ends inside the tag
        end = lineEnd - 1;
    }
    m_pos = end + 1;
    if (nameRead && which >= 0) {
        Emit(static_cast<ScanName>(which), kind, start, end, m_lineStart, m_tagBytes.data(),
             static_cast<int>(nameEnd - nameStart));
    }
}

// ---- handing out ----

void BlockScanner::Emit(ScanName name, int kind, uint64_t start, uint64_t end, uint64_t lineStart,
                        const char* bytes, int nameBytes) {
    ScanTag tag;
    tag.type = ScanTag::kTag;
    tag.name = name;
    tag.kind = static_cast<uint8_t>(kind);
    tag.start = static_cast<uint32_t>(start);
    tag.end = static_cast<uint32_t>(end);
    tag.lineStart = static_cast<uint32_t>(lineStart);
    const auto judge = [&](const CZtString& attribute, ScanQuery::Judge verdict) {
        const int tagEnd = static_cast<int>(end - start);
        const bool found = FindAttributeIn(bytes, tagEnd + 1, 0, nameBytes, tagEnd, attribute,
                                           m_attrName, m_attrValue);
        return verdict(found ? &m_attrValue : nullptr);
    };
    switch (name) {
        case ScanName::kTr:
            m_afterRow = true;
            break;
        case ScanName::kTd:
            if (!m_afterRow) {
                return;  // not the first cell after a row
            }
            m_afterRow = false;
            if (m_query.judgeCell != nullptr) {
                tag.verdict = judge(m_cellAttribute, m_query.judgeCell);
            }
            break;
        case ScanName::kTable:
            if (m_query.judgeTable != nullptr) {
                tag.verdict = judge(m_tableAttribute, m_query.judgeTable);
            }
            break;
        case ScanName::kTbody:
            break;
    }
    m_out.push_back(tag);
}

}  // namespace tabulon::html
