#include "packaging/zip_ordered_writer.h"

#include <algorithm>

#include "containers/heap.h"
#include "packaging/zip_entry.h"
#include "platform/descriptors.h"

namespace {

constexpr const char* kOpenFailed =
    "Zip module: Unable to open file to read for insertion into zip archive.";
constexpr const char* kReadFailed =
    "Zip module: Error during read of file for insertion into zip archive.";
constexpr const char* kAddFailed = "Zip module: Unable to add new file to zip archive.";
constexpr const char* kWriteFailed = "Zip module: Unable to write file into zip archive.";
constexpr const char* kCloseFailed = "Zip module: Unable to close file inserted into zip archive.";

// Reads are large: the bytes go to memory, not to minizip piece by piece.
constexpr uint32_t kLoadReadBytes = 1u << 20;

// Entries smaller than this are compressed on the writing thread: handing
// one to a worker and waking up for its result costs more than deflating it
// (a report cut one row group a page gives hundreds of thousands of them).
constexpr size_t kWorkerMinimumBytes = 64 * 1024;

bool FitsSlot(uint64_t size) {
    return size < CVnOrderedZipWriter::kSlotBytes &&
           size + 1 + CVnEntryDeflater::OutputBound(size + 1) <= CVnOrderedZipWriter::kSlotBytes;
}

// Grows a heap block to at least `need` bytes; false (block unchanged) when
// memory is short.
bool Reserve(unsigned char** block, size_t* capacity, size_t need) {
    if (*capacity >= need) {
        return true;
    }
    void* grown = tabulon::heap::Reallocate(*block, need);
    if (grown == nullptr) {
        return false;
    }
    *block = static_cast<unsigned char*>(grown);
    *capacity = need;
    return true;
}

}  // namespace

struct CVnOrderedZipWriter::Slot {
    enum class State {
        kCompress,    // the bytes read are to be compressed
        kStream,      // let minizip read and compress the file when its turn comes
        kOpenFailed,  // the file could not be opened
        kReadFailed,  // a read failed after `bytesRead` bytes
    };

    ~Slot() {
        tabulon::heap::Release(in);
        tabulon::heap::Release(out);
    }

    CZtString path;
    zip_store::EntryPlan plan;
    State state = State::kCompress;
    size_t bytesRead = 0;
    unsigned char* in = nullptr;
    size_t inCapacity = 0;
    unsigned char* out = nullptr;
    size_t outCapacity = 0;
    bool submitted = false;
    CVnDeflatePool::Job job;
};

CVnOrderedZipWriter::CVnOrderedZipWriter(zipFile zip, char* readBuffer,
                                         zip_store::StoredEntries* stored, unsigned threads)
    : m_zip(zip), m_readBuffer(readBuffer), m_stored(stored), m_slotCount(1), m_pool(threads) {
    // Enough slots to keep every worker busy while this thread reads the
    // next files and writes finished ones.
    if (m_pool.WorkerCount() > 0) {
        m_slotCount = m_pool.WorkerCount() + 2;
    }
    m_slots = std::make_unique<Slot[]>(m_slotCount);
}

CVnOrderedZipWriter::~CVnOrderedZipWriter() {
    for (unsigned i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].submitted) {
            m_pool.Wait(&m_slots[i].job);
        }
    }
}

void CVnOrderedZipWriter::Load(Slot& slot) {
    slot.state = Slot::State::kCompress;
    slot.bytesRead = 0;
    if (!zip_store::IsRegularFile(slot.path)) {
        // Gone or replaced since it was listed: stored empty, as minizip
        // would store it.
    } else if (!Reserve(&slot.in, &slot.inCapacity, slot.plan.size + 1)) {
        slot.state = Slot::State::kStream;
    } else {
        const int fd =
            platform::Open(slot.path.GetWide(), platform::kOpenReadOnly | platform::kOpenBinary,
                           platform::kShareDenyNone, 0);
        if (fd < 0) {
            slot.state = Slot::State::kOpenFailed;
            return;
        }
        // One byte more than listed is asked for, to see a file that grew.
        const size_t limit = slot.plan.size + 1;
        while (slot.bytesRead < limit) {
            const size_t want = std::min<size_t>(limit - slot.bytesRead, kLoadReadBytes);
            const int got =
                platform::Read(fd, slot.in + slot.bytesRead, static_cast<uint32_t>(want));
            if (got < 0) {
                slot.state = Slot::State::kReadFailed;
                break;
            }
            if (got == 0) {
                break;
            }
            slot.bytesRead += static_cast<size_t>(got);
        }
        platform::Close(fd);
        if (slot.state != Slot::State::kCompress) {
            return;
        }
        if (slot.bytesRead == limit) {
            slot.state = Slot::State::kStream;  // grew: it may no longer fit a slot
            return;
        }
    }
    if (!Reserve(&slot.out, &slot.outCapacity, CVnEntryDeflater::OutputBound(slot.bytesRead))) {
        slot.state = Slot::State::kStream;
        return;
    }
    slot.job.in = slot.in;
    slot.job.size = slot.bytesRead;
    slot.job.out = slot.out;
    slot.job.outCapacity = slot.outCapacity;
    if (m_pool.WorkerCount() > 0 && slot.bytesRead >= kWorkerMinimumBytes) {
        m_pool.Submit(&slot.job);
        slot.submitted = true;
    }
}

const char* CVnOrderedZipWriter::Add(const CZtString& path, const zip_store::EntryPlan& plan) {
    if (!FitsSlot(plan.size)) {
        if (const char* failure = Finish()) {
            return failure;
        }
        return zip_store::StoreStreamed(m_zip, path, plan, m_readBuffer, m_stored);
    }
    if (m_waiting == m_slotCount) {
        if (const char* failure = WriteOldest()) {
            return failure;
        }
    }
    Slot& slot = m_slots[(m_oldest + m_waiting) % m_slotCount];
    slot.path = path;
    slot.plan = plan;
    ++m_waiting;
    Load(slot);
    return nullptr;
}

const char* CVnOrderedZipWriter::Finish() {
    while (m_waiting > 0) {
        if (const char* failure = WriteOldest()) {
            return failure;
        }
    }
    return nullptr;
}

const char* CVnOrderedZipWriter::WriteOldest() {
    Slot& slot = m_slots[m_oldest];
    m_oldest = (m_oldest + 1) % m_slotCount;
    --m_waiting;
    if (slot.submitted) {
        m_pool.Wait(&slot.job);
        slot.submitted = false;
    } else if (slot.state == Slot::State::kCompress) {
        slot.job.ok = m_deflater.DeflateEntry(slot.job.in, slot.job.size, slot.job.out,
                                              slot.job.outCapacity, &slot.job.result);
    }
    switch (slot.state) {
        case Slot::State::kStream:
            return zip_store::StoreStreamed(m_zip, slot.path, slot.plan, m_readBuffer, m_stored);
        case Slot::State::kOpenFailed:
            return WriteThroughMinizip(slot, kOpenFailed);
        case Slot::State::kReadFailed:
            return WriteThroughMinizip(slot, kReadFailed);
        case Slot::State::kCompress:
            break;
    }
    // A compression that could not run (zlib short of memory) leaves the
    // bytes to minizip, which makes the same entry.
    return slot.job.ok ? WriteCompressed(slot) : WriteThroughMinizip(slot, nullptr);
}

const char* CVnOrderedZipWriter::WriteCompressed(Slot& slot) {
    zip_fileinfo info = slot.plan.info;
    info.internal_fa = slot.job.result.internalAttributes;
    if (OpenZipEntry(m_zip, slot.plan.name, info, slot.plan.zip64, true) != ZIP_OK) {
        return kAddFailed;
    }
    const size_t size = slot.job.result.compressedSize;
    if (size > 0 && zipWriteInFileInZip(m_zip, slot.out, static_cast<unsigned>(size)) < 0) {
        return kWriteFailed;
    }
    if (zipCloseFileInZipRaw64(m_zip, slot.bytesRead, slot.job.result.crc) != ZIP_OK) {
        return kCloseFailed;
    }
    ++m_stored->count;
    m_stored->anyZip64 = m_stored->anyZip64 || slot.plan.zip64;
    return nullptr;
}

// The entry as minizip makes it from the bytes read, handed over in the
// pieces it would have read them in; `failure` (the file's open or read
// failed) ends it there, as StoreStreamed ends, leaving the entry to
// zipClose.
const char* CVnOrderedZipWriter::WriteThroughMinizip(Slot& slot, const char* failure) {
    if (OpenZipEntry(m_zip, slot.plan.name, slot.plan.info, slot.plan.zip64) != ZIP_OK) {
        return kAddFailed;
    }
    for (size_t done = 0; done < slot.bytesRead;) {
        const size_t piece = std::min<size_t>(slot.bytesRead - done, zip_store::kReadBufferBytes);
        if (zipWriteInFileInZip(m_zip, slot.in + done, static_cast<unsigned>(piece)) < 0) {
            return kWriteFailed;
        }
        done += piece;
    }
    if (failure != nullptr) {
        return failure;
    }
    if (zipCloseFileInZip(m_zip) != ZIP_OK) {
        return kCloseFailed;
    }
    ++m_stored->count;
    m_stored->anyZip64 = m_stored->anyZip64 || slot.plan.zip64;
    return nullptr;
}
