// Stores listed files as archive entries whose compression runs ahead of
// the writing: each file small enough for a slot is read into memory and
// compressed (on the pool's workers, or on this thread when there are none or
// the file is a few KiB, where the hand-over would cost more than deflate),
// then put into the archive as a raw entry, strictly in the order the files
// were added. Files too large for a slot are handed to minizip as they are
// read, after everything before them has been written.
//
// The archive holds exactly what zip_store::StoreStreamed would have made of
// the same files: names, times, headers, CRCs and compressed bytes; the text
// bit of the internal attributes, which minizip takes from deflate's guess at
// the data, is carried over from the deflate run of the worker.
//
// Memory: the slots, each at most kSlotBytes of input and output together,
// whatever the size of the files. Every file-system access and every minizip
// call happens on the owner's thread; the workers only compress.
#pragma once

#include <minizip/zip.h>

#include <cstddef>
#include <memory>

#include "packaging/deflate_pool.h"
#include "packaging/entry_deflater.h"
#include "packaging/zip_store.h"
#include "text/zt_string.h"

class CVnOrderedZipWriter {
  public:
    // Input and output of one slot together stay within this.
    static constexpr size_t kSlotBytes = 8u << 20;

    // `readBuffer` (zip_store::kReadBufferBytes) serves the files streamed
    // through minizip; `stored` counts the entries written. Starts up to
    // `threads` compressing workers; with none started it compresses itself.
    CVnOrderedZipWriter(zipFile zip, char* readBuffer, zip_store::StoredEntries* stored,
                        unsigned threads);
    // Waits for compressions still running; entries not yet written stay out.
    virtual ~CVnOrderedZipWriter();

    CVnOrderedZipWriter(const CVnOrderedZipWriter&) = delete;
    CVnOrderedZipWriter& operator=(const CVnOrderedZipWriter&) = delete;

    // Adds `path` as planned. May write entries added before it. Returns the
    // failure message of an entry written now, or null; after a failure no
    // further entry is written.
    const char* Add(const CZtString& path, const zip_store::EntryPlan& plan);

    // Writes every entry still waiting. Returns the first failure, or null.
    const char* Finish();

    unsigned WorkerCount() const { return m_pool.WorkerCount(); }

  private:
    struct Slot;

    void Load(Slot& slot);
    const char* WriteOldest();
    const char* WriteCompressed(Slot& slot);
    const char* WriteThroughMinizip(Slot& slot, const char* failure);

    zipFile m_zip;
    char* m_readBuffer;
    zip_store::StoredEntries* m_stored;
    unsigned m_slotCount;
    std::unique_ptr<Slot[]> m_slots;
    unsigned m_oldest = 0;
    unsigned m_waiting = 0;
    CVnEntryDeflater m_deflater;  // when no worker runs
    // Last: destroyed first, so workers are joined while the slots they may
    // still be compressing exist.
    CVnDeflatePool m_pool;
};
