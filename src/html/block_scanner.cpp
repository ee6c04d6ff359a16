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
// What a search along a line asks the window for at least: a window slides
// (copying what it keeps) only once fewer bytes than this are left in it.
constexpr uint32_t kLookAhead = 64 * 1024;
// The longest of the four names.
constexpr size_t kLongestName = 5;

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
// comparison of its stored name answers: the name as a text (up to a zero
// byte), ASCII letters in any case. A byte beyond ASCII never matches: the
// only characters beyond ASCII that fold onto ASCII letters fold onto i and
// k (U+0130, U+212A), which none of the four holds. -1: none.
int ClassifyName(const char* name, size_t length) {
    size_t text = 0;
    while (text < length && name[text] != '\0') {
        ++text;
    }
    for (int i = 0; i < 4; ++i) {
        const char* wanted = kNames[i];
        size_t j = 0;
        while (j < text && wanted[j] != '\0' &&
               Fold(name[j]) == static_cast<unsigned char>(wanted[j])) {
            ++j;
        }
        if (j == text && wanted[j] == '\0') {
            return i;
        }
    }
    return -1;
}

// Whether the five bytes at `name` spell table or tbody (letters in any
// case) and a name ender follows: 2 or 3 for the ScanName, -1 otherwise.
int LongName(const char* name) {
    if (!IsNameStop(name[5])) {
        return -1;
    }
    uint32_t rest = 0;
    std::memcpy(&rest, name + 1, 4);
    rest |= 0x20202020u;
    char folded[4];
    std::memcpy(folded, &rest, 4);
    if (std::memcmp(folded, "able", 4) == 0) {
        return static_cast<int>(ScanName::kTable);
    }
    if (std::memcmp(folded, "body", 4) == 0) {
        return static_cast<int>(ScanName::kTbody);
    }
    return -1;
}

// The common form of a tag's first attribute, read without the general walk:
// one space after the name, the wanted name as written there, `="`, a value
// of letters and digits and the closing `"` before the tag's end. Then that
// attribute is the first with a value and its value is those bytes, as the
// walk would find them. False: the walk decides.
bool PlainFirstAttribute(const char* tag, int nameBytes, int tagEnd, const CZtString& wanted,
                         const char*& value, unsigned& valueLength) {
    const char* name = wanted.GetText();
    const auto nameLength = static_cast<int>(wanted.GetLength());
    int p = nameBytes + 1;
    if (tag[p] != ' ' || p + 1 + nameLength + 2 > tagEnd ||
        std::memcmp(tag + p + 1, name, static_cast<size_t>(nameLength)) != 0) {
        return false;
    }
    p += 1 + nameLength;
    if (tag[p] != '=' || tag[p + 1] != '"') {
        return false;
    }
    const int valueStart = p + 2;
    int q = valueStart;
    while (q < tagEnd &&
           ((tag[q] >= '0' && tag[q] <= '9') || (Fold(tag[q]) >= 'a' && Fold(tag[q]) <= 'z'))) {
        ++q;
    }
    if (q >= tagEnd || tag[q] != '"') {
        return false;
    }
    value = tag + valueStart;
    valueLength = static_cast<unsigned>(q - valueStart);
    return true;
}

}  // namespace

BlockScanner::BlockScanner(const ReportReader& reader, const ScanQuery& query,
                           const ScanPlace& from, uint32_t windowBytes, uint64_t stopAt)
    : m_reader(reader),
      m_query(query),
      m_window(std::make_unique<ScanWindow>(reader, windowBytes)),
      // A small report needs no larger batch than itself (nor the memory).
      m_batchBytes(std::min<uint64_t>(kBatchBytes, (uint64_t{reader.Size()} + 127) / 64 * 64)),
      m_planes(kPlaneCount * (m_batchBytes / 64 + 1)),
      m_pos(from.pos),
      m_lineStart(from.lineStart),
      m_afterRow(from.afterRow),
      m_stopAt(stopAt),
      m_coverStart(from.lineStart),
      m_covered(from.lineStart) {
    if (query.cellAttribute != nullptr) {
        m_cellAttribute.Assign(query.cellAttribute);
    }
    if (query.tableAttribute != nullptr) {
        m_tableAttribute.Assign(query.tableAttribute);
    }
    // A batch hands out at most one tag per four bytes (`<tr` and a name
    // stop), and a step byte by byte one.
    m_out.resize(m_batchBytes / 4 + 8);
}

BlockScanner::~BlockScanner() = default;

void BlockScanner::MoveStop(uint64_t stopAt) {
    m_stopAt = stopAt;
    m_ended = false;
    m_stoppedCleanly = false;
}

const ScanTag& BlockScanner::Next() {
    while (m_outNext >= m_outCount) {
        m_outCount = 0;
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
        m_reader.NoteZeroFree(m_coverStart, m_covered);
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
    m_out[m_outCount++] = mark;
}

// ---- lines ----

void BlockScanner::EnterLine() {
    if (m_lineEnd != kUnknown) {
        m_lineStart = m_lineEnd;
        m_pos = m_lineStart;
        m_lineEnd = kUnknown;
    }
    if (m_lineStart < m_stopAt && m_skimming && m_pos == m_lineStart && !SkimToLine()) {
        return;
    }
    if (m_lineStart >= m_stopAt) {
        // The line stays to be cut: a later stop goes on from here.
        m_stoppedCleanly = m_lineStart == m_stopAt && m_mode == Mode::kSeeking;
        EmitMark(ScanTag::kEnd, m_lineStart);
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
        w.Load(pos, pos, kLookAhead);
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
        w.Load(from, from, kLookAhead);
        const uint64_t end = w.End();
        const bool last = end >= w.DataEnd();
        // Candidates look up to three bytes ahead: those must be resident.
        uint64_t searchEnd = last ? end : std::max(from, end - 3);
        // A stop is a line start after an LF, which no candidate spans.
        const bool stopsHere = m_stopAt <= searchEnd;
        searchEnd = std::min(searchEnd, std::max(from, m_stopAt));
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
            const char* lastLf = bytes + stop - 1;
            while (*lastLf != '\n') {
                --lastLf;  // stops at firstLf at the latest
            }
            lineStart = from + static_cast<uint64_t>(lastLf - bytes) + 1;
        }
        NoteCovered(from, from + stop);
        if (stop < count) {
            break;
        }
        if (stopsHere) {
            if (m_stopAt - lineStart > static_cast<uint64_t>(INT32_MAX)) {
                break;  // the line before the stop is read, and found too long
            }
            lineStart = m_stopAt;  // no line to read before the stop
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
    w.Load(keep, m_pos, static_cast<uint32_t>(m_batchBytes + 2 * kMargin));
    const uint64_t end = w.End();
    const uint64_t dataEnd = w.DataEnd();
    const bool atDataEnd = end >= dataEnd;
    const uint64_t usable = atDataEnd ? end : (end > m_pos + kMargin ? end - kMargin : m_pos);
    if (usable <= m_pos) {
        return false;
    }
    uint64_t cap = std::min(usable, m_pos + m_batchBytes);
    if (m_stopAt > m_pos) {
        cap = std::min(cap, m_stopAt);
    }
    const auto words = static_cast<size_t>((cap - m_pos + 63) / 64);
    const size_t stride = words + 1;
    uint64_t* planes = m_planes.data();
    ComputePlanes(w.At(m_pos), stride, planes);
    const auto plane = [planes, stride](unsigned p) { return planes + p * stride; };
    const auto validBits = [](uint64_t base, uint64_t end) {
        return end - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (end - base)) - 1;
    };
    // Only lines whose ends are known are entered: a batch that reaches past
    // the current line ends after the last LF before its end, unless the
    // data ends there.
    uint64_t limit = cap;
    if (m_skimming) {
        limit = std::min(limit, m_lineEnd);  // each line start is a chance to skim
    } else if (!(atDataEnd && cap == end) && m_lineEnd <= cap) {
        const uint64_t* lf = plane(kPlaneLf);
        for (size_t k = words; k-- > 0;) {
            const uint64_t bits = lf[k] & validBits(m_pos + 64 * k, cap);
            if (bits != 0) {
                limit = m_pos + 64 * k + Highest(bits) + 1;
                break;
            }
        }
    }

    // A zero byte or a lone CR ends the batch at the start of its line: such
    // a line is cut by the chunk rules before any of it is read.
    {
        const uint64_t* oddP = plane(kPlaneOdd);
        const uint64_t* lf = plane(kPlaneLf);
        for (size_t k = 0; k < words; ++k) {
            const uint64_t base = m_pos + 64 * k;
            if (base >= limit) {
                break;
            }
            const uint64_t odd = oddP[k] & validBits(base, limit);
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

    const uint64_t* startP = plane(kPlaneStart);
    const uint64_t* closingP = plane(kPlaneClosing);
    const uint64_t* bangP = plane(kPlaneBang);
    const uint64_t* gtP = plane(kPlaneGt);
    const uint64_t* dqP = plane(kPlaneDq);
    const uint64_t* sqP = plane(kPlaneSq);
    const uint64_t* bsP = plane(kPlaneBs);
    const uint64_t* lfP = plane(kPlaneLf);
    const uint64_t* stopP = plane(kPlaneStop);
    const uint64_t* rowP = plane(kPlaneRow);
    const uint64_t* cellP = plane(kPlaneCell);
    const uint64_t* longP = plane(kPlaneLong);

    bool open = m_open;
    bool nameOpen = m_nameOpen;
    bool dqOdd = m_dqOdd;
    bool sqOdd = m_sqOdd;
    uint64_t openStart = m_openStart;
    bool bsLast = m_pos > 0 && w.ByteAt(m_pos - 1) == '\\';
    // The `/` of a `</` right before the batch, which ends no name.
    bool slashLast = open && openStart + 1 == m_pos && w.ByteAt(openStart + 1) == '/';
    uint64_t lineStart = m_lineStart;
    const uint64_t batchStart = m_pos;
    const uint64_t firstLineStart = m_lineStart;
    const uint64_t firstLineEnd = m_lineEnd;

    for (size_t k = 0; k < batchWords; ++k) {
        const uint64_t base = batchStart + 64 * k;
        const uint64_t valid =
            limit - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (limit - base)) - 1;
        const uint64_t gt = gtP[k] & valid;
        const uint64_t dq = dqP[k] & valid;
        const uint64_t sq = sqP[k] & valid;
        const uint64_t bs = bsP[k] & valid;
        const uint64_t lf = lfP[k] & valid;
        const uint64_t stop = stopP[k] & valid;
        const uint64_t closing = closingP[k] & valid;

        // Tag starts: `<` and a byte that opens a tag.
        const uint64_t starts = startP[k] & valid;
        uint64_t bad = bangP[k] & valid;  // comments and <! tags: byte by byte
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
        const uint64_t nameStops = stop & ~((closing << 1) | (slashLast ? 1 : 0));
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
            if (m_pending.valid) {
                m_afterRow = m_pending.afterRowBefore;  // as it stood at the tag read again
            }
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

        // The word reads the cheap way: hand out its tags. Names are told
        // apart by their letters' planes: tr and td at once, table and tbody
        // after a look at their bytes; the first td after each tr found by the
        // carry that runs from each tr to the next td.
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
        const uint64_t rows = rowP[k] & valid;
        const uint64_t cells = cellP[k] & valid;
        const uint64_t longNames = longP[k] & valid;
        uint64_t cellSum = 0;
        const bool afterRowOut = AddWithCarry(~cells, rows, m_afterRow, cellSum);
        // Bit i: a tr came after the last td before byte i.
        const uint64_t afterRow = cellSum ^ ~cells ^ rows;
        const uint64_t firstCells = afterRow & cells;
        m_afterRow = afterRowOut;
        uint64_t events = rows | firstCells | longNames;
        while (events != 0) {
            const unsigned i = Lowest(events);
            const uint64_t bit = uint64_t{1} << i;
            events &= events - 1;
            const uint64_t start = base + i;
            const bool isClosing = (closing & bit) != 0;
            int which = static_cast<int>(ScanName::kTr);
            int nameBytes = 2;
            if ((firstCells & bit) != 0) {
                which = static_cast<int>(ScanName::kTd);
            } else if ((longNames & bit) != 0) {
                which = LongName(w.At(start + 1 + (isClosing ? 1 : 0)));
                nameBytes = 5;
                if (which < 0) {
                    continue;
                }
            }
            const uint64_t below = lf & (bit - 1);
            const uint64_t tagLine = below != 0 ? base + Highest(below) + 1 : lineStart;
            const uint64_t after = closers & ~(bit | (bit - 1));
            const int kind = isClosing ? Iterator::kClosing : Iterator::kOpening;
            if (after == 0) {
                // Its `>` lies in a later word.
                m_pending = {true,    static_cast<ScanName>(which), kind, start, nameBytes,
                             tagLine, (afterRow & bit) != 0};
                continue;
            }
            const uint64_t tagEnd = base + Lowest(after);
            const int endKind = kind == Iterator::kOpening && w.ByteAt(tagEnd - 1) == '/'
                                    ? Iterator::kSelfClosing
                                    : kind;
            Emit(static_cast<ScanName>(which), endKind, start, tagEnd, tagLine, w.At(start),
                 nameBytes);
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
        slashLast = (closing >> 63) != 0;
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
    // The name as a text ends at a zero byte: only what comes before one
    // must be short enough to be one of the four.
    size_t nameText = 0;
    bool nameHasZero = false;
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
                which = keeping ? ClassifyName(m_tagBytes.data() + (nameStart - start),
                                               static_cast<size_t>(nameEnd - nameStart))
                                : -1;
                keeping = which >= 0;
            } else if (!nameRead && !nameHasZero) {
                nameHasZero = c == '\0';
                nameText += nameHasZero ? 0 : 1;
                if (nameText > kLongestName) {
                    keeping = false;  // a name that long is none of the four
                }
            }
            if (keeping) {
                m_tagBytes += c;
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
    if (!nameRead || which < 0) {
        return;
    }
    // Only the first td after a tr is handed out.
    if (which == static_cast<int>(ScanName::kTr)) {
        m_afterRow = true;
    } else if (which == static_cast<int>(ScanName::kTd)) {
        if (!m_afterRow) {
            return;
        }
        m_afterRow = false;
    }
    // A report cut short under the scan may leave fewer bytes than the tag
    // spans; the conversion fails then, but its attributes are read in bounds.
    m_tagBytes.resize(static_cast<size_t>(end - start + 1), '\0');
    Emit(static_cast<ScanName>(which), kind, start, end, m_lineStart, m_tagBytes.data(),
         static_cast<int>(nameEnd - nameStart));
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
        if (tagEnd == nameBytes + 1 && bytes[tagEnd] == '>') {
            return verdict(nullptr);  // no attribute at all: <td>
        }
        const char* value = nullptr;
        unsigned valueLength = 0;
        if (PlainFirstAttribute(bytes, nameBytes, tagEnd, attribute, value, valueLength)) {
            m_attrValue.AssignBytes(value, valueLength);
            return verdict(&m_attrValue);
        }
        const bool found = FindAttributeIn(bytes, tagEnd + 1, 0, nameBytes, tagEnd, attribute,
                                           m_attrName, m_attrValue);
        return verdict(found ? &m_attrValue : nullptr);
    };
    switch (name) {
        case ScanName::kTr:
            break;
        case ScanName::kTd:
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
    m_out[m_outCount++] = tag;
}

}  // namespace tabulon::html
