// The block scanner's tags from a place on to the end of the report, read by
// several scanners at once, each over a stretch of about half a mebibyte, on
// worker threads: handed out in file order exactly as one scanner from that
// place would hand them out.
//
// A stretch begins at a line start (the byte after an LF near its nominal
// start) as if no comment were open there; the stretch before it must end
// right there, outside a comment, for that guess to hold. Where it does not
// (a comment or a line of zero bytes across the edge), the tags after the
// last one handed out are read again by one scanner from there, until an
// edge where its guess holds again.
//
// Contract: one consumer thread. The workers only read the report and work
// in memory; they are joined when the scan is destroyed. When none can be
// started, the consumer's thread reads the stretches itself. Memory: a few
// stretches' tags and one window per worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "html/block_scanner.h"
#include "platform/threads.h"

namespace tabulon::html {

class ReportReader;

class SegmentedScan : public TagSource {
  public:
    // Up to `workers` threads (none: the consumer's thread reads). `skim`:
    // the stretches are read as BlockScanner::SkimForTableBodies reads.
    SegmentedScan(const ReportReader& reader, const ScanQuery& query, const ScanPlace& from,
                  bool skim, unsigned workers, uint32_t stretchBytes = DefaultStretchBytes());
    ~SegmentedScan() override;

    const ScanTag& Next() override;

    static constexpr uint32_t kStretchBytes = 512u * 1024;
    // The stretch length scans get unless told (kStretchBytes); tests make
    // it small so that their reports cross many edges. Returns the setting
    // it replaces.
    static uint32_t SetDefaultStretchBytes(uint32_t bytes);
    static uint32_t DefaultStretchBytes();

  private:
    struct Stretch {
        ScanPlace start;
        uint64_t stop = BlockScanner::kNoStop;  // the next stretch's start
        std::vector<ScanTag> tags;
        bool cleanStop = false;
        bool partial = false;  // only its first tags: the consumer reads on
        bool failed = false;   // a worker ran out of memory reading it
        bool done = false;
    };

    static void WorkerMain(void* scan);
    void Work();
    // The next stretch to read, or null once the end is planned; under m_mutex.
    Stretch* Plan();
    void Read(Stretch& stretch);
    // Under m_mutex (held by `lock`): that a front stretch is planned (false
    // when none is left), that its tags are read, that it is dropped.
    bool EnsureFront(std::unique_lock<std::mutex>& lock);
    void AwaitFront(std::unique_lock<std::mutex>& lock);
    void DropFront(std::unique_lock<std::mutex>& lock);
    // One scanner from right after the last tag handed out (the start, when
    // none was) up to `stop`.
    void StartBridge(uint64_t stop);
    // Whether `tag` is handed out (a td that is not the first after a tr is
    // not); it becomes m_last.
    bool Accept(const ScanTag& tag);
    // The first line start at or after `nominal` within a short search; the
    // end of the data when the report ends first; kNoStop when no LF is near.
    uint64_t EdgeAfter(uint64_t nominal);

    const ReportReader& m_reader;
    ScanQuery m_query;
    bool m_skim;
    uint32_t m_stretchBytes;
    std::unique_ptr<ScanWindow> m_edgeWindow;  // for EdgeAfter, under m_mutex

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Stretch>> m_stretches;  // planned, in file order
    std::vector<std::unique_ptr<Stretch>> m_spare;     // handed out, kept for their storage
    uint64_t m_nextStart;                              // of the stretch to plan next
    uint64_t m_nextNominal;
    bool m_planned = false;  // every stretch up to the end is planned
    bool m_stopping = false;
    size_t m_aheadLimit;  // stretches planned but not yet handed out, at most
    bool m_firstPlanned = false;

    ScanPlace m_from;
    Stretch* m_front = nullptr;  // the front stretch, read, while its tags are handed out
    size_t m_next = 0;           // its tag handed out next
    ScanTag m_last;              // the tag handed out last
    bool m_handedOut = false;
    bool m_afterRow;
    std::unique_ptr<BlockScanner> m_bridge;  // reads across an edge whose guess failed
    uint64_t m_bridgeStop = BlockScanner::kNoStop;
    ScanTag m_end;

    unsigned m_workerCount = 0;
    static constexpr unsigned kMaxWorkers = 8;
    platform::ThreadHandle m_workers[kMaxWorkers];
};

}  // namespace tabulon::html
