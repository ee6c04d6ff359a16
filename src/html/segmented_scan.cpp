#include "html/segmented_scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "html/report_reader.h"
#include "html/scan_window.h"

namespace tabulon::html {
namespace {

// A stretch's own scanner reads through a window of this size.
constexpr uint32_t kStretchWindow = 128 * 1024;
// How far after a stretch's nominal start an LF is looked for; without one
// the stretch before it goes on.
constexpr uint32_t kEdgeSearch = 64 * 1024;
// Tags a worker keeps of a stretch at most; a stretch with more (a line of
// megabytes, which has no edge to cut it at) is read on by the consumer's
// own scanner from the last of them.
constexpr size_t kMaxStretchTags = 32 * 1024;

std::atomic<uint32_t> g_stretchBytes{SegmentedScan::kStretchBytes};

}  // namespace

uint32_t SegmentedScan::SetDefaultStretchBytes(uint32_t bytes) {
    return g_stretchBytes.exchange(bytes);
}

uint32_t SegmentedScan::DefaultStretchBytes() {
    return g_stretchBytes.load(std::memory_order_relaxed);
}

SegmentedScan::SegmentedScan(const ReportReader& reader, const ScanQuery& query,
                             const ScanPlace& from, bool skim, unsigned workers,
                             uint32_t stretchBytes)
    : m_reader(reader),
      m_query(query),
      m_skim(skim),
      m_stretchBytes(std::max<uint32_t>(stretchBytes, 64)),
      m_edgeWindow(std::make_unique<ScanWindow>(reader, 8192)),
      m_nextStart(from.pos),
      m_nextNominal(from.pos),
      m_aheadLimit(std::max<unsigned>(workers, 1) + 1),
      m_from(from),
      m_afterRow(from.afterRow) {
    const unsigned wanted = std::min(workers, kMaxWorkers);
    while (m_workerCount < wanted &&
           platform::StartThread(&SegmentedScan::WorkerMain, this, &m_workers[m_workerCount])) {
        ++m_workerCount;
    }
}

SegmentedScan::~SegmentedScan() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (unsigned i = 0; i < m_workerCount; ++i) {
        platform::JoinThread(m_workers[i]);
    }
}

uint64_t SegmentedScan::EdgeAfter(uint64_t nominal) {
    ScanWindow& w = *m_edgeWindow;
    const uint64_t dataEnd = w.DataEnd();
    // A few kilobytes at a time: the LF is mostly a line's length away.
    for (uint64_t at = nominal; at < nominal + kEdgeSearch;) {
        if (at >= dataEnd) {
            return dataEnd;
        }
        w.Load(at, at, 4096);
        const uint64_t end = std::min<uint64_t>(w.End(), nominal + kEdgeSearch);
        if (end <= at) {
            return dataEnd;  // the report ended early
        }
        const char* bytes = w.At(at);
        const void* lf = std::memchr(bytes, '\n', static_cast<size_t>(end - at));
        if (lf != nullptr) {
            return at + static_cast<uint64_t>(static_cast<const char*>(lf) - bytes) + 1;
        }
        at = end;
    }
    return BlockScanner::kNoStop;
}

SegmentedScan::Stretch* SegmentedScan::Plan() {
    if (m_planned) {
        return nullptr;
    }
    std::unique_ptr<Stretch> stretch;
    if (!m_spare.empty()) {
        // A stretch handed out already, with its tags' storage: a fresh
        // vector for every stretch would be taken from the system and
        // faulted in page by page each time.
        stretch = std::move(m_spare.back());
        m_spare.pop_back();
        stretch->tags.clear();
        stretch->cleanStop = false;
        stretch->partial = false;
        stretch->done = false;
    } else {
        stretch = std::make_unique<Stretch>();
    }
    stretch->start = m_firstPlanned ? ScanPlace{m_nextStart, m_nextStart, true} : m_from;
    m_firstPlanned = true;
    const uint64_t dataEnd = m_edgeWindow->DataEnd();
    for (;;) {
        m_nextNominal += m_stretchBytes;
        const uint64_t edge = EdgeAfter(std::max(m_nextNominal, m_nextStart + 1));
        if (edge == BlockScanner::kNoStop) {
            continue;  // no line start near: the stretch goes on
        }
        if (edge >= dataEnd) {
            stretch->stop = BlockScanner::kNoStop;
            m_planned = true;
        } else {
            stretch->stop = edge;
            m_nextStart = edge;
            m_nextNominal = std::max(m_nextNominal, edge);
        }
        break;
    }
    m_stretches.push_back(std::move(stretch));
    return m_stretches.back().get();
}

void SegmentedScan::Read(Stretch& stretch) {
    BlockScanner scanner(m_reader, m_query, stretch.start, kStretchWindow, stretch.stop);
    if (m_skim) {
        scanner.SkimForTableBodies();
    }
    for (;;) {
        const ScanTag& tag = scanner.Next();
        if (tag.type == ScanTag::kEnd) {
            break;
        }
        stretch.tags.push_back(tag);
        if (stretch.tags.size() >= kMaxStretchTags) {
            stretch.partial = true;
            return;
        }
    }
    stretch.cleanStop = scanner.StoppedCleanly();
}

void SegmentedScan::WorkerMain(void* scan) {
    static_cast<SegmentedScan*>(scan)->Work();
}

void SegmentedScan::Work() {
    for (;;) {
        Stretch* stretch = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] {
                return m_stopping || (!m_planned && m_stretches.size() < m_aheadLimit);
            });
            if (m_stopping) {
                return;
            }
            stretch = Plan();
        }
        try {
            Read(*stretch);
        } catch (const std::bad_alloc&) {
            // The consumer reads the stretch again itself, and meets the
            // exhaustion on its own thread.
            stretch->tags.clear();
            stretch->tags.shrink_to_fit();
            stretch->cleanStop = false;
            stretch->partial = false;
            stretch->failed = true;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stretch->done = true;
        }
        m_changed.notify_all();
    }
}

bool SegmentedScan::EnsureFront(std::unique_lock<std::mutex>& lock) {
    if (m_workerCount == 0) {
        if (m_stretches.empty()) {
            Plan();
        }
    } else {
        m_changed.wait(lock, [this] { return !m_stretches.empty() || m_planned; });
    }
    return !m_stretches.empty();
}

void SegmentedScan::AwaitFront(std::unique_lock<std::mutex>& lock) {
    Stretch& front = *m_stretches.front();
    if (m_workerCount == 0) {
        if (!front.done) {
            Read(front);
            front.done = true;
        }
    } else {
        m_changed.wait(lock, [&front] { return front.done; });
    }
}

void SegmentedScan::DropFront(std::unique_lock<std::mutex>& lock) {
    if (m_workerCount > 0) {
        Stretch& front = *m_stretches.front();
        m_changed.wait(lock, [&front] { return front.done; });  // no worker writes it then
    }
    if (m_spare.size() < m_aheadLimit) {
        m_spare.push_back(std::move(m_stretches.front()));
    }
    m_stretches.pop_front();
    m_front = nullptr;
    m_next = 0;
    lock.unlock();
    m_changed.notify_all();
    lock.lock();
}

void SegmentedScan::StartBridge(uint64_t stop) {
    m_bridgeStop = stop;
    const ScanPlace from = m_handedOut ? ScanPlace::After(m_last) : m_from;
    m_bridge = std::make_unique<BlockScanner>(m_reader, m_query, from, kStretchWindow, stop);
    if (m_skim) {
        m_bridge->SkimForTableBodies();
    }
}

bool SegmentedScan::Accept(const ScanTag& tag) {
    // Only the first td after a tr is handed out; a stretch begins as if a
    // tr had just come.
    if (tag.type == ScanTag::kTag && tag.name == ScanName::kTd) {
        if (!m_afterRow) {
            return false;
        }
        m_afterRow = false;
    } else if (tag.type == ScanTag::kTag && tag.name == ScanName::kTr) {
        m_afterRow = true;
    }
    m_last = tag;
    m_handedOut = true;
    return true;
}

const ScanTag& SegmentedScan::Next() {
    for (;;) {
        if (m_bridge != nullptr) {
            const ScanTag& bridged = m_bridge->Next();
            if (bridged.type != ScanTag::kEnd) {
                if (Accept(bridged)) {
                    return m_last;
                }
                continue;
            }
            if (m_bridgeStop == BlockScanner::kNoStop) {
                m_end = bridged;
                return m_end;  // the bridge read to the end of the data
            }
            // The bridge stopped where the front stretch was guessed to
            // begin: that stretch's tags hold when the guess did.
            if (m_bridge->StoppedCleanly()) {
                m_bridge.reset();
                continue;
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!EnsureFront(lock)) {
                m_bridgeStop = BlockScanner::kNoStop;
            } else {
                m_bridgeStop = m_stretches.front()->stop;
                DropFront(lock);
            }
            m_bridge->MoveStop(m_bridgeStop);
            continue;
        }
        // The front stretch, once read, is the consumer's alone: its tags are
        // handed out without the lock.
        if (m_front != nullptr && m_next < m_front->tags.size()) {
            const ScanTag& tag = m_front->tags[m_next++];
            if (Accept(tag)) {
                return m_last;
            }
            continue;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_front == nullptr) {
            if (!EnsureFront(lock)) {
                return m_end;
            }
            AwaitFront(lock);
            m_front = m_stretches.front().get();
            m_next = 0;
            if (m_front->failed) {
                m_front->failed = false;
                lock.unlock();
                Read(*m_front);  // out of memory again: here, on the consumer's thread
            }
            continue;
        }
        Stretch& front = *m_front;
        m_front = nullptr;
        if (front.partial) {
            // The rest of the stretch, read on from the last tag handed out.
            const uint64_t stop = front.stop;
            DropFront(lock);
            StartBridge(stop);
            continue;
        }
        const bool last = front.stop == BlockScanner::kNoStop;
        const bool clean = front.cleanStop;
        DropFront(lock);
        if (last) {
            return m_end;
        }
        if (!clean) {
            // The next stretch's guess does not hold: one scanner reads on
            // from the last tag handed out to where that stretch stops.
            uint64_t stop = BlockScanner::kNoStop;
            if (EnsureFront(lock)) {
                stop = m_stretches.front()->stop;
                DropFront(lock);
            }
            StartBridge(stop);
        }
    }
}

}  // namespace tabulon::html
