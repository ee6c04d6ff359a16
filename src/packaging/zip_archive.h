// A new zip archive written entry by entry: from bytes the caller hands over
// (a page as it is cut), from bytes fed piece by piece (an entry too large to
// hold), or from a file. Entries are stored in the order they are added.
//
// Compression runs ahead of the writing: entries held in memory are
// compressed on worker threads (small ones handed over several at a time),
// or on this thread when there are none, and put in as raw entries; an entry
// too large to hold is compressed by minizip on this thread as it is fed,
// after everything before it has been written. The archive is the same byte
// for byte whichever way an entry went: names, times, headers, CRCs,
// compressed bytes and the text bit of the internal attributes (carried over
// from the deflate run that made the data).
//
// Threads: one owner thread makes every call; every file-system access and
// every minizip call happens on it. Workers only compress buffers in memory
// and are joined before Finish returns, and by the destructor. When no
// worker can be started the owner compresses everything itself.
//
// Memory: the bytes held for compression stay within kHeldBytes, whatever
// the size or number of the entries; larger entries are streamed.
//
// Failures: the first one sticks. Every later call answers false and does
// nothing; LastError() keeps the first message. The file stays on disk as far
// as it got; the owner removes it.
#pragma once

#include <minizip/zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "containers/heap.h"
#include "packaging/deflate_pool.h"
#include "packaging/entry_deflater.h"
#include "packaging/zip_file_functions.h"
#include "packaging/zip_store.h"
#include "platform/file_time.h"
#include "text/zt_string.h"

namespace tabulon::packaging {

class ZipArchive {
  public:
    // What may be held in memory for compression at once: input and output
    // of every entry added and not yet written.
    static constexpr size_t kHeldBytes = 6u << 20;
    // Entries up to this size are held; larger ones are streamed.
    static constexpr size_t kMaxHeldEntryBytes = 2u << 20;

    // `threads`: 0, minizip compresses every entry as it is handed the bytes
    // (nothing is held); 1, entries are compressed in memory on this thread;
    // n > 1, on up to n worker threads (at most 8). Negative: the process-wide
    // choice of SetDefaultZipCompressionThreads, else one per processor.
    explicit ZipArchive(int threads = -1);
    // An archive not finished is abandoned: workers joined, minizip's state
    // freed, the file closed and left where it is.
    virtual ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Entries of at least `bytes` get Zip64 sizes (kZip64EntryThreshold by
    // default; tests lower it). Set before the first entry.
    void SetZip64Threshold(uint64_t bytes) { m_zip64Threshold = bytes; }
    bool NeedsZip64(uint64_t size) const { return size >= m_zip64Threshold; }

    // Creates the archive at `zipPath`, replacing a file there, and starts
    // the workers. False with LastError() ("...open zip file..." and, on a
    // line of its own, the system's text).
    bool Create(const CZtString& zipPath);

    // An entry whose bytes the caller puts in place: BeginBytes reserves room
    // for up to `capacity` bytes and sets `*room` to it, or to null when an
    // entry that large is not held (the caller then streams it); CommitBytes
    // stores the first `size` of them under `name`, stamped `lastWrite`.
    // Nothing else may be called between the two; AbandonBytes instead of
    // CommitBytes forgets the room.
    bool BeginBytes(uint64_t capacity, unsigned char** room);
    bool CommitBytes(const CZtString& name, platform::FileTime lastWrite, size_t size);
    void AbandonBytes();

    // An entry fed piece by piece and compressed as it comes, on this thread,
    // after everything added before it has been written. `zip64` as
    // NeedsZip64 of its final size.
    bool BeginStreamed(const CZtString& name, platform::FileTime lastWrite, bool zip64);
    bool PutStreamed(const void* bytes, uint32_t count);
    bool EndStreamed();

    // The regular file at `path` (read on this thread) under `name`, stamped
    // with its last write. A file that cannot be read fails: its status, its
    // open (also when its owner may not read it) or a read.
    bool AddFile(const CZtString& path, const CZtString& name);

    // Writes every entry still waiting, closes the archive, completes its
    // records, flushes the file to the disk when `flush` is set and closes
    // it, each step checked.
    bool Finish(bool flush);

    const CZtString& LastError() const { return m_lastError; }
    // The system's error number behind the first failure (a write, a read,
    // the flush or the close of the archive, an open); 0 when it has none.
    int LastErrorNumber() const { return m_errorNumber; }
    bool Failed() const { return m_failed; }
    uint64_t StoredCount() const { return m_stored.count; }
    unsigned WorkerCount() const { return m_pool ? m_pool->WorkerCount() : 0; }

  private:
    struct Item;
    struct Slot;

    bool Fail(const char* message, int errorNumber);
    bool FailWrite(const char* message);
    uint32_t DosTime(platform::FileTime lastWrite);
    size_t OutputCapacity(size_t size) const;
    void LearnCompression(size_t size, const EntryDeflater::Task& task);
    Slot* NextSlot();
    bool MakeRoom(Slot& slot, size_t inNeed, size_t outNeed);
    void AdoptIdleBuffers(Slot& slot, size_t inNeed);
    void ReleaseIdleSlots(const Slot* keep);
    bool Reserve(Slot& slot, bool input, size_t need);
    void Close(Slot& slot);
    bool WriteOldest();
    bool WritePending();
    bool WriteItem(Slot& slot, size_t index);
    bool WriteThroughMinizip(const Item& item, const unsigned char* bytes);
    bool IsPending(const Slot& slot) const;

    int m_threads;
    uint64_t m_zip64Threshold;
    ArchiveFile m_file;
    zipFile m_zip = nullptr;
    bool m_finished = false;
    bool m_failed = false;
    bool m_streaming = false;
    zip_store::EntryPlan m_streamedPlan;
    CZtString m_lastError;
    int m_errorNumber = 0;
    zip_store::StoredEntries m_stored;
    tabulon::heap::UniqueBlock m_readBuffer;

    // The ring of slots: m_waiting of them from m_oldest on hold entries not
    // yet written, the newest of them possibly still open for more.
    std::unique_ptr<Slot[]> m_slots;
    unsigned m_slotCount = 0;
    unsigned m_oldest = 0;
    unsigned m_waiting = 0;
    Slot* m_open = nullptr;   // the newest waiting slot, still taking small entries
    Slot* m_begun = nullptr;  // where BeginBytes made room
    size_t m_begunCapacity = 0;
    size_t m_heldBytes = 0;  // capacity of every slot's buffers
    // The room given to a large entry's output, in kShareUnit parts of its
    // size (a little more than the whole: deflate's worst case).
    static constexpr size_t kShareUnit = 256;
    size_t m_outputShare = kShareUnit / 4;
    int64_t m_dosSecond = INT64_MIN;
    uint32_t m_dosValue = 0;
    EntryDeflater m_deflater;  // this thread's, when no worker takes an entry
    // Last: destroyed first, so the workers are joined while the slots they
    // may still be compressing exist.
    std::unique_ptr<DeflatePool> m_pool;
};

}  // namespace tabulon::packaging

// The choice ZipArchive objects make when not told: negative for one
// thread per processor (at most 8). For tests and benchmarks that compare the
// ways of compressing through a whole conversion.
void SetDefaultZipCompressionThreads(int threads);
