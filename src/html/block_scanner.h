// The block scanner: the report's tags as the tag iterator over the line
// table finds them, read through a bounded window instead, 64 bytes at a time
// (html/byte_planes.h), without a table of lines.
//
// It hands out only the tags a matrix report is cut by: every tag named tr,
// table or tbody, and each td that is the first after a tr (with the verdict
// on one attribute of it and of each table), in file order, each with its
// kind and the offsets the iterator's TagStartOffset and TagEndOffset give.
// Every other tag is read only as far as needed to know where it ends.
//
// The rules are the iterator's (html/tag_iterator.h) applied to the lines
// ReadLine would cut (files/line_scan.h): tags end on their line, quotes
// count only inside tags, comments run from `<!--` across lines, a line of
// 2 GiB or more is passed over as the iterator passes it (with a mark), and
// nothing after the line cut's end is looked at. Where 64 bytes show nothing
// that could make the cheap reading (every `<` and an opener byte starts a
// tag, which ends at the next `>`) differ from those rules (no quote before a
// name ends, no quote left open or escaped, no quotes of both kinds, no `<!`,
// no `<` inside a tag, no tag across a line end or longer than 16 KiB, no
// zero byte or lone CR), they are read the cheap way; elsewhere byte by byte
// with every rule, until the cheap reading holds again.
//
// Contract: one scanner belongs to one thread; several scanners may read one
// report at once. Memory: the window, a few pages of bit planes and of tags
// to hand out, plus the bytes of one tag handed out with its attribute while
// it is read (a line's worth at most).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/zt_string.h"

namespace tabulon::html {

class ReportReader;
class ScanWindow;

enum class ScanName : uint8_t { kTr, kTd, kTable, kTbody };

struct ScanTag {
    enum Type : uint8_t {
        kTag,       // a tag
        kLongLine,  // a line of 2 GiB or more starts at `start`; the scan passed it
        kEnd,       // no more tags: the line cut's end was reached
    };
    Type type = kEnd;
    ScanName name = ScanName::kTr;
    uint8_t kind = 0;        // CZtHtmlTagIterator_Base::kNoTag ... kSelfClosing
    uint32_t start = 0;      // the `<`
    uint32_t end = 0;        // the `>`, or the line's last byte when the tag does not end
    uint32_t lineStart = 0;  // the first byte of the tag's line
    int32_t verdict = 0;     // td (first cell) and table: what the query's judge said
};

// What the scanner's user wants to know of the tags it hands out: the value
// of one attribute of the first td after a tr, and of one of every table,
// each turned into a number by a judge (value null: the tag has no such
// attribute).
struct ScanQuery {
    using Judge = int32_t (*)(const CZtString* value);
    const char* cellAttribute = nullptr;  // null: verdict 0
    Judge judgeCell = nullptr;
    const char* tableAttribute = nullptr;
    Judge judgeTable = nullptr;
};

// Where a scan begins: the next byte looked at, as after the iterator's
// SetPosition, and the first byte of the line that holds it.
struct ScanPlace {
    uint64_t pos = 1;  // SetPosition(0): the file's first byte is never looked at
    uint64_t lineStart = 0;
    // Whether a tr was handed out after the last td: the next td is then a
    // first cell. True is always safe (a td handed out too many is harmless
    // to a user that asks for the first td after a given tr).
    bool afterRow = true;

    // Right after a tag (the iterator's SetPosition(tag end)).
    static ScanPlace After(const ScanTag& tag) {
        return ScanPlace{uint64_t{tag.end} + 1, tag.lineStart, true};
    }
};

// Where tags come from, one after the other in file order: a block scanner,
// or several over stretches of the report (html/segmented_scan.h).
class TagSource {
  public:
    TagSource() = default;
    TagSource(const TagSource&) = delete;
    TagSource& operator=(const TagSource&) = delete;
    virtual ~TagSource() = default;

    // The next tag (or mark); kEnd for ever once the scan has ended. The
    // reference stays valid until the next call.
    virtual const ScanTag& Next() = 0;
};

class BlockScanner : public TagSource {
  public:
    static constexpr uint32_t kDefaultWindow = 1u << 20;
    static constexpr uint64_t kNoStop = UINT64_MAX;

    // Scans from `from` on; with `stopAt`, ends (kEnd) where a line starting
    // at or after that offset would begin.
    BlockScanner(const ReportReader& reader, const ScanQuery& query, const ScanPlace& from,
                 uint32_t windowBytes = kDefaultWindow, uint64_t stopAt = kNoStop);
    ~BlockScanner() override;

    const ScanTag& Next() override;

    // After a stop: whether the scan stopped with a line starting exactly at
    // `stopAt`, outside a comment, so that a scan begun there (ScanPlace{stopAt,
    // stopAt}) goes on as this one would have.
    bool StoppedCleanly() const { return m_stoppedCleanly; }
    // After a stop: goes on to a later stop.
    void MoveStop(uint64_t stopAt);

    // From the next line start on, lines that can hold neither a comment
    // opener or closer nor a tbody tag are passed over unread (only tbody tags
    // are then worth asking for; others on the lines read still come).
    void SkimForTableBodies() { m_skimming = true; }

  private:
    enum class Mode : uint8_t { kSeeking, kInComment };
    static constexpr uint64_t kUnknown = UINT64_MAX;

    void Step();
    void EnterLine();
    bool SkimToLine();
    uint64_t CutLine(uint64_t start, bool& plain);
    bool FastBatch();
    void SlowStep();
    void ReadTagSlowly(uint64_t start);
    uint64_t FindInLine(uint64_t from, char wanted);
    char ByteAt(uint64_t pos);
    // `bytes`: the tag's, from its `<` through its end.
    void Emit(ScanName name, int kind, uint64_t start, uint64_t end, uint64_t lineStart,
              const char* bytes, int nameBytes);
    void EmitMark(ScanTag::Type type, uint64_t start);
    // The scan looked at every byte of [from, to) (and met no zero byte).
    void NoteCovered(uint64_t from, uint64_t to);

    const ReportReader& m_reader;
    ScanQuery m_query;
    std::unique_ptr<ScanWindow> m_window;
    uint64_t m_batchBytes;  // bytes the cheap reading takes at once, at most
    std::vector<uint64_t> m_planes;

    uint64_t m_pos;
    uint64_t m_lineStart;
    uint64_t m_lineEnd = kUnknown;
    bool m_linePlain = false;
    Mode m_mode = Mode::kSeeking;
    bool m_afterRow;
    bool m_skimming = false;
    bool m_ended = false;
    uint64_t m_stopAt;
    bool m_stoppedCleanly = false;
    uint64_t m_handBack = 0;  // the cheap reading resumes only from here on
    uint64_t m_coverStart;    // the start's line: every byte from here
    uint64_t m_covered;       // to here was looked at

    // The cheap reading's state between words: a tag region open (its `<` at
    // m_openStart), its name still open, the parity of the quotes in it.
    bool m_open = false;
    bool m_nameOpen = false;
    bool m_dqOdd = false;
    bool m_sqOdd = false;
    uint64_t m_openStart = 0;
    // A tag to hand out whose `>` lies beyond the word read so far.
    struct Pending {
        bool valid = false;
        ScanName name = ScanName::kTr;
        int kind = 0;
        uint64_t start = 0;
        int nameBytes = 0;
        uint64_t lineStart = 0;
        bool afterRowBefore = false;  // m_afterRow as it stood before the tag
    };
    Pending m_pending;

    std::vector<ScanTag> m_out;  // the tags of the last step, handed out from m_outNext
    size_t m_outCount = 0;
    size_t m_outNext = 0;
    ScanTag m_endTag;

    std::string m_tagBytes;  // a tag read byte by byte, kept for its attributes
    CZtString m_attrName;
    CZtString m_attrValue;
    CZtString m_cellAttribute;
    CZtString m_tableAttribute;
};

}  // namespace tabulon::html
