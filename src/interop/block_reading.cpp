// The block scanner's reading of a report: the header and footer in one pass
// from the top (lines that can hold no table body passed over once the
// heading row is known), then the pages, cut on a worker thread ahead of the
// conversion's, which writes them.
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

#include "html/block_scanner.h"
#include "html/report_reader.h"
#include "html/segmented_scan.h"
#include "interop/report_reading.h"
#include "interop/report_scanner.h"
#include "interop/scanned_tags.h"
#include "platform/threads.h"

using tabulon::html::BlockScanner;
using tabulon::html::ReportBytes;
using tabulon::html::ReportReader;
using tabulon::html::ScanName;
using tabulon::html::ScanPlace;
using tabulon::html::ScanQuery;
using tabulon::html::ScanTag;
using tabulon::interop::ReportReading;
using tabulon::interop::ScannedTags;

namespace {

constexpr int kOpening = 1;
constexpr int kClosing = 2;

int32_t IsHeadingClass(const CZtString* value) {
    return value != nullptr && value->Compare("columnHeading") == 0 ? 1 : 0;
}

int32_t IsMainTableId(const CZtString* value) {
    return value != nullptr && value->Compare("maintable") == 0 ? 1 : 0;
}

// The rows a group's first cell draws in; 0 or less: no group.
int32_t RowSpan(const CZtString* value) {
    return value == nullptr || value->GetLength() == 0 ? 0 : LeadingInt(value->GetText());
}

constexpr ScanQuery kCaptureQuery{"class", IsHeadingClass, "id", IsMainTableId};
constexpr ScanQuery kRowsQuery{"rowspan", RowSpan, nullptr, nullptr};

// ---- the header and the footer ----

// Worker threads for the two scans after the heading row: the rows' (which
// runs while the table body's end is looked for, and while pages are written)
// and the skimming one for that end. One processor is left to the
// conversion's thread; with two, the rows are scanned beside it.
// More than a few only crowd the page cache the pages are read from, and a
// report of few stretches needs no more than it has (none for one: its
// scan is read on the consumer's thread).
unsigned Workers(unsigned wanted, const ReportReader& reader, uint64_t from) {
    const uint64_t stretches = (reader.Size() - std::min<uint64_t>(from, reader.Size())) /
                               tabulon::html::SegmentedScan::DefaultStretchBytes();
    return static_cast<unsigned>(std::min<uint64_t>({wanted, 4, stretches}));
}

unsigned RowWorkers(const ReportReader& reader, uint64_t from) {
    const unsigned processors = platform::ProcessorCount();
    return Workers(processors <= 1 ? 0 : processors - 1, reader, from);
}

unsigned SkimWorkers(const ReportReader& reader, uint64_t from) {
    const unsigned processors = platform::ProcessorCount();
    return Workers(processors <= 2 ? 0 : processors - 2, reader, from);
}

struct Captured {
    const char* missing = nullptr;  // null: both found
    bool longLine = false;          // a search passed a line of 2 GiB or more
    bool headingFound = false;      // the heading row and its closing tr
    ScanTag headingEnd;             // the heading row's closing tr
    uint32_t footerStart = 0;       // the `<` of the table body's closing tag
    // The tags from right after the heading row on, for the pages.
    std::unique_ptr<tabulon::html::TagSource> rows;
};

// FindClosingTag for the table body: the first tbody after the main table,
// then the one that balances it.
class BodySearch {
  public:
    enum class State { kLooking, kClosing, kDone };

    // Takes the next tag after the main table; true once the search is done.
    bool Take(const ScanTag& tag) {
        if (tag.type != ScanTag::kTag || tag.name != ScanName::kTbody) {
            return m_state == State::kDone;
        }
        if (m_state == State::kLooking) {
            m_state = State::kClosing;  // the first tbody, of any kind
            m_depth = 1;
        } else if (m_state == State::kClosing) {
            m_depth += tag.kind == kOpening ? 1 : tag.kind == kClosing ? -1 : 0;
            if (m_depth == 0) {
                m_state = State::kDone;
                m_closerStart = tag.start;
            }
        }
        return m_state == State::kDone;
    }

    State GetState() const { return m_state; }
    uint32_t CloserStart() const { return m_closerStart; }
    const char* Missing() const {
        return m_state == State::kLooking ? kNoTableBody : kTableBodyUnclosed;
    }

  private:
    State m_state = State::kLooking;
    int m_depth = 0;
    uint32_t m_closerStart = 0;
};

// CaptureHeader and CaptureFooter at once: from the main table on, one walk
// serves the search for the heading row and the one for the table body's
// balancing closing tag, each as the iterator would make it on its own. Once
// the heading row is known, the scan for the pages starts from right after
// it, and the rest of the search for the table body skims.
// A tag taken for the capture, or null where the search ends: at the end of
// the tags (`missing` names what was not found) or at a line of 2 GiB or
// more; `result` then says which.
const ScanTag* Searched(const ScanTag& tag, Captured& result, const char* missing) {
    if (tag.type == ScanTag::kLongLine) {
        result.longLine = true;
        return nullptr;
    }
    if (tag.type == ScanTag::kEnd) {
        result.missing = missing;
        return nullptr;
    }
    return &tag;
}

Captured Capture(const ReportReader& reader) {
    Captured result;
    ScannedTags tags(reader, kCaptureQuery,
                     std::make_unique<BlockScanner>(reader, kCaptureQuery, ScanPlace{}));
    for (;;) {
        const ScanTag* tag = Searched(tags.Take(), result, kNoMainTable);
        if (tag == nullptr) {
            return result;
        }
        if (tag->name == ScanName::kTable && tag->verdict != 0) {
            break;
        }
    }
    BodySearch body;
    bool headingRow = false;
    int headingDepth = 0;
    for (;;) {
        const ScanTag* tag =
            Searched(tags.Take(), result, headingRow ? kHeadingRowUnclosed : kNoHeadingRow);
        if (tag == nullptr) {
            return result;
        }
        body.Take(*tag);
        if (tag->name != ScanName::kTr) {
            continue;
        }
        if (!headingRow) {
            if (tag->kind != kOpening) {
                continue;
            }
            // A row is judged by the first td after it, wherever that lies.
            int32_t verdict = 0;
            const ScannedTags::Cell cell = tags.FirstCellAfter(*tag, verdict);
            if (cell == ScannedTags::Cell::kLongLine) {
                result.longLine = true;
                return result;
            }
            if (cell == ScannedTags::Cell::kFound && verdict != 0) {
                headingRow = true;
                headingDepth = 1;
            }
            continue;
        }
        headingDepth += tag->kind == kOpening ? 1 : tag->kind == kClosing ? -1 : 0;
        if (headingDepth == 0) {
            result.headingFound = true;
            result.headingEnd = *tag;
            break;
        }
    }
    result.rows = std::make_unique<tabulon::html::SegmentedScan>(
        reader, kRowsQuery, ScanPlace::After(result.headingEnd), false,
        RowWorkers(reader, result.headingEnd.end));
    // The tags looked at ahead come first; the rest of the search skims.
    ScanTag last = result.headingEnd;
    while (body.GetState() != BodySearch::State::kDone && tags.LookedAhead() > 0) {
        const ScanTag* tag = Searched(tags.Take(), result, body.Missing());
        if (tag == nullptr) {
            return result;
        }
        body.Take(*tag);
        last = *tag;
    }
    if (body.GetState() != BodySearch::State::kDone) {
        tabulon::html::SegmentedScan skim(reader, kCaptureQuery, ScanPlace::After(last), true,
                                          SkimWorkers(reader, last.end));
        for (;;) {
            const ScanTag* tag = Searched(skim.Next(), result, body.Missing());
            if (tag == nullptr) {
                return result;
            }
            if (body.Take(*tag)) {
                break;
            }
        }
    }
    result.footerStart = body.CloserStart();
    return result;
}

// ---- the pages ----

// One answer of the page cut: ReadPageRowRange's count and range, or
// kLongLineCut when the scan passed a line of 2 GiB or more.
struct PageCut {
    int count = 0;
    unsigned from = 0;
    unsigned to = 0;
};
constexpr int kLongLineCut = INT_MIN;

// ReadPageRowRange over the block scanner's tags, page after page. The walk
// never goes back: a group read and left for the next page is remembered
// with its range, and a row that starts no group ends the cut for good, as
// the next call would find that same row again.
class PageCutter {
  public:
    PageCutter(const ReportReader& reader, std::unique_ptr<tabulon::html::TagSource> rows,
               int maxRows, int budget)
        : m_tags(reader, kRowsQuery, std::move(rows)),
          m_size(reader.Size()),
          m_maxRows(maxRows),
          m_budget(budget) {}

    PageCut Next() {
        PageCut cut;
        if (m_over) {
            return cut;
        }
        uint64_t groupEnd = 0;
        bool group = false;
        uint32_t rowsStart = 0;
        if (m_left) {
            m_left = false;
            rowsStart = m_leftStart;
            groupEnd = m_leftEnd;
            group = true;
        } else {
            const ScanTag* row = NextRow();
            if (row == nullptr) {
                return Finish(cut);
            }
            rowsStart = row->start;
            m_groupStart = row->start;
            group = ReadGroup(*row, groupEnd);
        }
        uint64_t rowsEnd = rowsStart;
        int count = 0;
        while (group) {
            const bool overBudget =
                static_cast<int64_t>(groupEnd) - static_cast<int64_t>(rowsStart) > m_budget;
            if (overBudget || count >= m_maxRows) {
                if (count == 0) {
                    count = 1;
                    rowsEnd = groupEnd;
                } else {
                    m_left = true;  // read again first by the next page
                    m_leftStart = m_groupStart;
                    m_leftEnd = groupEnd;
                }
                break;
            }
            ++count;
            rowsEnd = groupEnd;
            const ScanTag* row = StepToNextRow();
            if (row == nullptr) {
                break;
            }
            m_groupStart = row->start;
            group = ReadGroup(*row, groupEnd);
            if (!group) {
                m_over = true;  // the next page would find this row again
            }
        }
        if (m_longLine) {
            cut.count = kLongLineCut;
            return cut;
        }
        if (count == 0) {
            m_over = true;
            return cut;
        }
        if (!(rowsStart < m_size && rowsEnd >= rowsStart && rowsEnd < m_size)) {
            m_over = true;
            cut.count = -1;
            return cut;
        }
        cut.count = count;
        cut.from = rowsStart;
        cut.to = static_cast<unsigned>(rowsEnd);
        return cut;
    }

  private:
    PageCut Finish(PageCut cut) {
        m_over = true;
        if (m_longLine) {
            cut.count = kLongLineCut;
        }
        return cut;
    }

    // The next tag named tr, of any kind; null when none follows.
    const ScanTag* NextRow() {
        for (;;) {
            const ScanTag& tag = Take();
            if (tag.type != ScanTag::kTag) {
                return nullptr;
            }
            if (tag.name == ScanName::kTr) {
                return &tag;
            }
        }
    }

    const ScanTag& Take() {
        const ScanTag& tag = m_tags.Take();
        if (tag.type == ScanTag::kLongLine) {
            m_longLine = true;
            m_over = true;
            return m_end;
        }
        return tag;
    }

    // FindClosingTag from a tr: the tr that balances it; false at the end.
    bool CloseRow(uint64_t& end) {
        int depth = 1;
        for (;;) {
            const ScanTag& tag = Take();
            if (tag.type != ScanTag::kTag) {
                return false;
            }
            if (tag.name != ScanName::kTr) {
                continue;
            }
            if (tag.kind == kOpening) {
                ++depth;
            } else if (tag.kind == kClosing && --depth == 0) {
                end = tag.end;
                return true;
            }
        }
    }

    // ReadRowGroup from `row` (the tr just taken): the `>` of the group's last
    // closing tr into `end`.
    bool ReadGroup(const ScanTag& row, uint64_t& end) {
        int32_t span = 0;
        const ScannedTags::Cell cell = m_tags.FirstCellAfter(row, span);
        if (cell == ScannedTags::Cell::kLongLine) {
            m_longLine = true;
            m_over = true;
            return false;
        }
        if (cell != ScannedTags::Cell::kFound || span <= 0) {
            return false;
        }
        if (!CloseRow(end)) {
            return false;
        }
        for (int32_t i = 1; i < span; ++i) {
            if (NextRow() == nullptr || !CloseRow(end)) {
                return false;
            }
        }
        return true;
    }

    // From a group's end: the next tr (another group may start there), or
    // null once the main table closes or the tags run out.
    const ScanTag* StepToNextRow() {
        int depth = 1;
        for (;;) {
            const ScanTag& tag = Take();
            if (tag.type != ScanTag::kTag) {
                return nullptr;
            }
            if (tag.name == ScanName::kTr) {
                return &tag;
            }
            if (tag.name == ScanName::kTable) {
                if (tag.kind == kOpening) {
                    ++depth;
                } else if (tag.kind == kClosing && --depth == 0) {
                    return nullptr;
                }
            }
        }
    }

    ScannedTags m_tags;
    ScanTag m_end;  // what a passed long line reads as
    uint32_t m_size;
    int m_maxRows;
    int m_budget;
    bool m_over = false;      // no page follows
    bool m_longLine = false;  // the walk passed a line of 2 GiB or more
    bool m_left = false;      // a group read and left for the next page
    uint32_t m_leftStart = 0;
    uint64_t m_leftEnd = 0;
    uint32_t m_groupStart = 0;  // the `<` of the row the group being read starts with
};

// The page cut run ahead on a worker thread: pages are handed over in order,
// a few at most waiting. The worker only reads the report and works in
// memory; it stops and is joined when the feed is destroyed. Without a
// worker (none could be started) the pages are cut when asked for.
class PageFeed {
  public:
    // `ahead`: whether cutting ahead is worth a thread (not for a small
    // report, whose pages are cut in a moment).
    PageFeed(PageCutter& cutter, bool ahead) : m_cutter(cutter) {
        m_threaded = ahead && platform::StartThread(&PageFeed::Main, this, &m_worker);
    }

    ~PageFeed() {
        if (!m_threaded) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        platform::JoinThread(m_worker);
    }

    PageFeed(const PageFeed&) = delete;
    PageFeed& operator=(const PageFeed&) = delete;

    PageCut Next() {
        if (!m_threaded) {
            return m_cutter.Next();
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_outOfMemory; });
        if (m_ready.empty()) {
            throw std::bad_alloc();  // as the cut would have on this thread
        }
        const PageCut cut = m_ready.front();
        m_ready.pop_front();
        // The cutter, once it found the queue full, is woken only when half
        // of it has been taken: a wake for every page of small pages cost
        // more than cutting them.
        const bool wake = m_cutterWaiting && m_ready.size() <= kPagesAhead / 2;
        lock.unlock();
        if (wake) {
            m_changed.notify_all();
        }
        return cut;
    }

  private:
    static constexpr size_t kPagesAhead = 16;

    static void Main(void* feed) { static_cast<PageFeed*>(feed)->Run(); }

    void Run() {
        try {
            for (;;) {
                const PageCut cut = m_cutter.Next();
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_ready.size() >= kPagesAhead) {
                    m_cutterWaiting = true;
                    m_changed.wait(
                        lock, [this] { return m_stopping || m_ready.size() <= kPagesAhead / 2; });
                    m_cutterWaiting = false;
                }
                if (m_stopping) {
                    return;
                }
                // The writer waits only for an empty queue.
                const bool wake = m_ready.empty();
                m_ready.push_back(cut);
                lock.unlock();
                if (wake) {
                    m_changed.notify_all();
                }
                if (cut.count <= 0) {
                    return;  // the last answer: nothing follows it
                }
            }
        } catch (const std::bad_alloc&) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outOfMemory = true;
        }
        m_changed.notify_all();
    }

    PageCutter& m_cutter;
    bool m_threaded = false;
    platform::ThreadHandle m_worker;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<PageCut> m_ready;
    bool m_stopping = false;
    bool m_outOfMemory = false;
    bool m_cutterWaiting = false;
};

class BlockReading : public ReportReading {
  public:
    explicit BlockReading(const CZtString& path) : m_reader(path) {}

    ~BlockReading() override {
        m_feed.reset();  // joins the workers before what they read goes
        m_cutter.reset();
        m_rows.reset();
    }

    bool Capture(CZtString& header, CZtString& footer, const char** missing) override {
        Captured captured = ::Capture(m_reader);
        m_rows = std::move(captured.rows);
        m_lineTooLong = captured.longLine;
        const char* reason = captured.longLine ? kNoMainTable : captured.missing;
        // As CaptureHeader and CaptureFooter one after the other: the header
        // is copied once its row is known, also when the footer fails, which
        // then leaves the footer empty.
        bool headerCopied = false;
        if (captured.headingFound) {
            headerCopied = m_reader.CopyRange(0, captured.headingEnd.end, header);
            m_headingEnd = captured.headingEnd;
            if (!headerCopied) {
                reason = kUnreadableRange;
            } else if (reason == nullptr &&
                       !m_reader.CopyRange(captured.footerStart, m_reader.Size() - 1, footer)) {
                reason = kUnreadableRange;
            }
        }
        if (reason == nullptr) {
            return true;
        }
        if (headerCopied) {
            footer.Clear();
        }
        if (missing != nullptr) {
            *missing = reason;
        }
        return false;
    }

    int NextPage(int maxRows, int budget, unsigned& from, unsigned& to) override {
        if (m_cutter == nullptr) {
            m_cutter = std::make_unique<PageCutter>(m_reader, std::move(m_rows), maxRows, budget);
            m_feed = std::make_unique<PageFeed>(
                *m_cutter,
                m_reader.Size() > 2 * tabulon::html::SegmentedScan::DefaultStretchBytes());
        }
        const PageCut cut = m_feed->Next();
        if (cut.count == kLongLineCut) {
            m_lineTooLong = true;
            return 0;
        }
        from = cut.from;
        to = cut.to;
        return cut.count;
    }

    ReportBytes& Bytes() override { return m_reader; }
    const CZtFile& File() const override { return m_reader.GetFile(); }
    bool HasLineTooLong() const override { return m_lineTooLong; }
    uint64_t BytesRead() const override { return m_reader.BytesRead(); }

  private:
    ReportReader m_reader;
    ScanTag m_headingEnd;
    std::unique_ptr<tabulon::html::TagSource> m_rows;  // scanned from the capture on
    bool m_lineTooLong = false;
    std::unique_ptr<PageCutter> m_cutter;
    std::unique_ptr<PageFeed> m_feed;
};

}  // namespace

std::unique_ptr<ReportReading> OpenBlockReading(const CZtString& path) {
    return std::make_unique<BlockReading>(path);
}
