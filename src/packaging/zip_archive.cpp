#include "packaging/zip_archive.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "containers/heap.h"
#include "packaging/paths.h"
#include "packaging/zip_entry.h"
#include "packaging/zip_entry_time.h"
#include "packaging/zip_records.h"
#include "platform/descriptors.h"
#include "platform/error_texts.h"
#include "platform/path_ops.h"
#include "platform/threads.h"

namespace {

using tabulon::zip_store::EntryPlan;

// Threads that compress entries when the caller has not chosen: one per
// processor the process may use, up to eight (beyond that the writing
// thread, which reads every byte and writes every entry, is the limit).
constexpr unsigned kMaxCompressionThreads = 8;
std::atomic<int> g_defaultCompressionThreads{-1};

// Entries up to this size are handed to a worker several at a time (a page
// of one row group is a few KiB: the reset of zlib's stream and the hand-over
// would otherwise cost more than its compression); a batch is handed over
// once it holds kBatchBytes or kBatchItems entries.
constexpr size_t kBatchEntryBytes = 32 * 1024;
constexpr size_t kBatchBytes = 64 * 1024;
constexpr size_t kBatchItems = 256;

// Reads of a file into memory are large: the bytes go to memory, not to
// minizip piece by piece.
constexpr uint32_t kLoadReadBytes = 1u << 20;

}  // namespace

void SetDefaultZipCompressionThreads(int threads) {
    g_defaultCompressionThreads.store(threads);
}

namespace tabulon::packaging {

struct ZipArchive::Item {
    EntryPlan plan;
    size_t inOffset = 0;
    size_t outOffset = 0;
    size_t outCapacity = 0;
};

struct ZipArchive::Slot {
    ~Slot() {
        tabulon::heap::Release(in);
        tabulon::heap::Release(out);
    }
    void Clear() {
        items.clear();
        tasks.clear();
        inUsed = 0;
        outUsed = 0;
    }

    std::vector<Item> items;
    std::vector<EntryDeflater::Task> tasks;
    unsigned char* in = nullptr;
    size_t inCapacity = 0;
    size_t inUsed = 0;
    unsigned char* out = nullptr;
    size_t outCapacity = 0;
    size_t outUsed = 0;
    bool submitted = false;
    DeflatePool::Job job;
};

ZipArchive::ZipArchive(int threads) : m_zip64Threshold(kZip64EntryThreshold) {
    const int chosen = threads >= 0 ? threads : g_defaultCompressionThreads.load();
    if (chosen >= 0) {
        m_threads = chosen;
    } else {
        const unsigned processors = platform::ProcessorCount();
        m_threads = static_cast<int>(std::min(processors, kMaxCompressionThreads));
    }
}

ZipArchive::~ZipArchive() {
    // The pool lets every queued job finish, then joins its workers.
    m_pool.reset();
    if (m_zip != nullptr) {
        zipClose(m_zip, nullptr);
    }
}

bool ZipArchive::Fail(const char* message, int errorNumber) {
    if (!m_failed) {
        m_failed = true;
        m_lastError = message;
        m_errorNumber = errorNumber;
    }
    return false;
}

// A failure of minizip's: the archive file's own error, when it had one, is
// the reason behind it.
bool ZipArchive::FailWrite(const char* message) {
    return Fail(message, m_file.FirstError());
}

bool ZipArchive::Create(const CZtString& zipPath) {
    m_readBuffer.reset(tabulon::heap::Allocate(zip_store::kReadBufferBytes));
    if (!m_readBuffer) {
        return Fail(zip_store::kAllocateFailed, 0);
    }
    zlib_filefunc64_def functions;
    m_file.FillFunctions(&functions);
    // Only the errno of this open may end up in the message.
    platform::SetErrorNumber(0);
    m_zip = zipOpen2_64(zipPath.GetWide(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (m_zip == nullptr) {
        const int error = platform::ErrorNumber();
        Fail(zip_store::kCreateFailed, error);
        if (error != 0) {
            m_lastError.Append("\n");
            m_lastError.Append(platform::ErrorNumberText(error).c_str());
        }
        return false;
    }
    // One thread compresses on its own: a worker beside an idle writer gains
    // nothing.
    if (m_threads > 1) {
        m_pool = std::make_unique<DeflatePool>(static_cast<unsigned>(m_threads));
    }
    // Enough slots to keep every worker busy while this thread cuts the next
    // entries and writes finished ones.
    m_slotCount = m_threads == 0 ? 0 : WorkerCount() + (WorkerCount() > 0 ? 2 : 1);
    if (m_slotCount > 0) {
        m_slots = std::make_unique<Slot[]>(m_slotCount);
    }
    return true;
}

uint32_t ZipArchive::DosTime(platform::FileTime lastWrite) {
    // Pages are cut many a second; the local-time conversion is made once
    // for each.
    const int64_t second = lastWrite.ticks / platform::kTicksPerSecond;
    if (second != m_dosSecond || lastWrite.ticks < 0) {
        m_dosValue = ZipEntryDosDateTime(lastWrite);
        m_dosSecond = lastWrite.ticks < 0 ? INT64_MIN : second;
    }
    return m_dosValue;
}

size_t ZipArchive::OutputCapacity(size_t size) const {
    const size_t bound = EntryDeflater::OutputBound(size);
    if (size <= kBatchEntryBytes) {
        return bound;
    }
    // Room for twice what the last large entry shrank to (pages of one
    // report compress alike); an entry that does not fit is compressed again
    // by minizip, and the next ones get their worst case until one fits.
    return std::min(bound, size / kShareUnit * m_outputShare + 4096);
}

void ZipArchive::LearnCompression(size_t size, const EntryDeflater::Task& task) {
    if (size <= kBatchEntryBytes) {
        return;
    }
    if (!task.ok) {
        m_outputShare = task.result.outputFull ? kShareUnit + kShareUnit / 8 : m_outputShare;
        return;
    }
    const size_t observed = task.result.compressedSize * kShareUnit / size + 1;
    m_outputShare =
        std::clamp<size_t>(2 * observed + 4, kShareUnit / 16, kShareUnit + kShareUnit / 8);
}

bool ZipArchive::IsPending(const Slot& slot) const {
    const auto position = static_cast<unsigned>(&slot - m_slots.get());
    const unsigned age = (position + m_slotCount - m_oldest) % m_slotCount;
    return age < m_waiting;
}

// A slot about to be filled takes over the largest buffers an idle slot
// holds, when its own are smaller: the memory already in use is used again
// rather than given back and taken anew (which leaves the heap fragmented).
void ZipArchive::AdoptIdleBuffers(Slot& slot, size_t inNeed) {
    Slot* best = nullptr;
    for (unsigned i = 0; i < m_slotCount; ++i) {
        Slot& idle = m_slots[i];
        if (&idle != &slot && !IsPending(idle) && idle.inCapacity > slot.inCapacity &&
            (best == nullptr || idle.inCapacity > best->inCapacity)) {
            best = &idle;
        }
        if (best != nullptr && best->inCapacity >= inNeed) {
            break;
        }
    }
    if (best != nullptr) {
        std::swap(slot.in, best->in);
        std::swap(slot.inCapacity, best->inCapacity);
        std::swap(slot.out, best->out);
        std::swap(slot.outCapacity, best->outCapacity);
    }
}

void ZipArchive::ReleaseIdleSlots(const Slot* keep) {
    for (unsigned i = 0; i < m_slotCount; ++i) {
        Slot& slot = m_slots[i];
        if (&slot == keep || IsPending(slot)) {
            continue;
        }
        m_heldBytes -= slot.inCapacity + slot.outCapacity;
        tabulon::heap::Release(slot.in);
        tabulon::heap::Release(slot.out);
        slot.in = slot.out = nullptr;
        slot.inCapacity = slot.outCapacity = 0;
    }
}

bool ZipArchive::Reserve(Slot& slot, bool input, size_t need) {
    unsigned char*& block = input ? slot.in : slot.out;
    size_t& capacity = input ? slot.inCapacity : slot.outCapacity;
    if (capacity >= need) {
        return true;
    }
    void* grown = tabulon::heap::Reallocate(block, need);
    if (grown == nullptr) {
        return false;
    }
    m_heldBytes += need - capacity;
    block = static_cast<unsigned char*>(grown);
    capacity = need;
    return true;
}

// Makes the held bytes stay within kHeldBytes once `slot` holds `inNeed`
// input and `outNeed` output bytes: first by giving back what idle slots
// hold, then by writing the oldest entries.
bool ZipArchive::MakeRoom(Slot& slot, size_t inNeed, size_t outNeed) {
    for (;;) {
        const size_t growth = (inNeed > slot.inCapacity ? inNeed - slot.inCapacity : 0) +
                              (outNeed > slot.outCapacity ? outNeed - slot.outCapacity : 0);
        if (m_heldBytes + growth <= kHeldBytes) {
            return true;
        }
        const size_t before = m_heldBytes;
        ReleaseIdleSlots(&slot);
        if (m_heldBytes < before) {
            continue;
        }
        // Write the oldest, unless it is the slot being filled.
        if (m_waiting == 0 || &m_slots[m_oldest] == &slot) {
            return true;  // only this slot holds anything: it may take what it needs
        }
        if (!WriteOldest()) {
            return false;
        }
    }
}

// The slot after the newest waiting one; the oldest is written first when
// every slot is waiting.
ZipArchive::Slot* ZipArchive::NextSlot() {
    if (m_waiting == m_slotCount && !WriteOldest()) {
        return nullptr;
    }
    return &m_slots[(m_oldest + m_waiting) % m_slotCount];
}

bool ZipArchive::BeginBytes(uint64_t capacity, unsigned char** room) {
    *room = nullptr;
    m_begun = nullptr;
    if (m_failed || m_zip == nullptr || m_streaming) {
        return Fail(zip_store::kAddFailed, 0);
    }
    if (m_slotCount == 0 || capacity > kMaxHeldEntryBytes) {
        return true;  // to be streamed
    }
    const auto size = static_cast<size_t>(capacity);
    Slot* slot = m_open;
    const bool joinsBatch = slot != nullptr && size <= kBatchEntryBytes &&
                            slot->inUsed + size <= kBatchBytes + kBatchEntryBytes &&
                            slot->items.size() < kBatchItems;
    if (!joinsBatch) {
        if (m_open != nullptr) {
            Close(*m_open);
        }
        slot = NextSlot();
        if (slot == nullptr) {
            return false;
        }
        if (slot->inCapacity < size) {
            AdoptIdleBuffers(*slot, size);
        }
    }
    if (!MakeRoom(*slot, slot->inUsed + size, slot->outUsed + OutputCapacity(size))) {
        return false;
    }
    if (!Reserve(*slot, true, slot->inUsed + size)) {
        throw std::bad_alloc();
    }
    m_begun = slot;
    m_begunCapacity = size;
    *room = slot->in + slot->inUsed;
    return true;
}

void ZipArchive::AbandonBytes() {
    m_begun = nullptr;
}

bool ZipArchive::CommitBytes(const CZtString& name, platform::FileTime lastWrite, size_t size) {
    Slot* slot = m_begun;
    m_begun = nullptr;
    if (m_failed || slot == nullptr || size > m_begunCapacity) {
        return Fail(zip_store::kAddFailed, 0);
    }
    const size_t outCapacity = OutputCapacity(size);
    if (!Reserve(*slot, false, slot->outUsed + outCapacity)) {
        throw std::bad_alloc();
    }
    const bool fresh = slot != m_open;
    slot->items.emplace_back();
    Item& item = slot->items.back();
    item.plan.name.Assign(name);
    item.plan.info = zip_fileinfo{};
    item.plan.info.dosDate = DosTime(lastWrite);
    item.plan.size = size;
    item.plan.zip64 = NeedsZip64(size);
    item.inOffset = slot->inUsed;
    item.outOffset = slot->outUsed;
    item.outCapacity = outCapacity;
    slot->inUsed += size;
    slot->outUsed += outCapacity;
    if (fresh) {
        ++m_waiting;
    }
    // A small entry opens a batch that later small ones join; a batch, or
    // any other entry, goes to compression once it is complete.
    if (size <= kBatchEntryBytes && slot->inUsed < kBatchBytes &&
        slot->items.size() < kBatchItems) {
        m_open = slot;
    } else {
        Close(*slot);
    }
    return true;
}

void ZipArchive::Close(Slot& slot) {
    if (m_open == &slot) {
        m_open = nullptr;
    }
    slot.tasks.resize(slot.items.size());
    for (size_t i = 0; i < slot.items.size(); ++i) {
        const Item& item = slot.items[i];
        EntryDeflater::Task& task = slot.tasks[i];
        task.in = slot.in + item.inOffset;
        task.size = static_cast<size_t>(item.plan.size);
        task.out = slot.out + item.outOffset;
        task.outCapacity = item.outCapacity;
        task.ok = false;
    }
    if (WorkerCount() > 0) {
        slot.job.tasks = slot.tasks.data();
        slot.job.count = static_cast<unsigned>(slot.tasks.size());
        m_pool->Submit(&slot.job);
        slot.submitted = true;
    }
}

bool ZipArchive::WriteOldest() {
    Slot& slot = m_slots[m_oldest];
    if (m_open == &slot) {
        Close(slot);
    }
    if (slot.submitted) {
        m_pool->Wait(&slot.job);
        slot.submitted = false;
    } else {
        for (EntryDeflater::Task& task : slot.tasks) {
            m_deflater.Run(&task);
        }
    }
    bool ok = !m_failed;
    for (size_t i = 0; ok && i < slot.items.size(); ++i) {
        ok = WriteItem(slot, i);
    }
    slot.Clear();
    m_oldest = (m_oldest + 1) % m_slotCount;
    --m_waiting;
    return ok;
}

bool ZipArchive::WritePending() {
    while (m_waiting > 0) {
        if (!WriteOldest()) {
            return false;
        }
    }
    return !m_failed;
}

bool ZipArchive::WriteItem(Slot& slot, size_t index) {
    const Item& item = slot.items[index];
    const EntryDeflater::Task& task = slot.tasks[index];
    LearnCompression(static_cast<size_t>(item.plan.size), task);
    if (!task.ok) {
        // The output did not fit the room guessed for it, or zlib was short
        // of memory: minizip makes the same entry from the bytes.
        return WriteThroughMinizip(item, slot.in + item.inOffset);
    }
    zip_fileinfo info = item.plan.info;
    info.internal_fa = task.result.internalAttributes;
    if (OpenZipEntry(m_zip, item.plan.name, info, item.plan.zip64, true) != ZIP_OK) {
        return FailWrite(zip_store::kAddFailed);
    }
    const size_t size = task.result.compressedSize;
    if (size > 0 && zipWriteInFileInZip(m_zip, task.out, static_cast<unsigned>(size)) < 0) {
        return FailWrite(zip_store::kWriteFailed);
    }
    if (zipCloseFileInZipRaw64(m_zip, item.plan.size, task.result.crc) != ZIP_OK) {
        return FailWrite(zip_store::kEntryCloseFailed);
    }
    m_stored.Add(item.plan);
    return true;
}

// The entry as minizip makes it from the bytes, handed over in the pieces a
// file would have been read in.
bool ZipArchive::WriteThroughMinizip(const Item& item, const unsigned char* bytes) {
    if (OpenZipEntry(m_zip, item.plan.name, item.plan.info, item.plan.zip64) != ZIP_OK) {
        return FailWrite(zip_store::kAddFailed);
    }
    const auto size = static_cast<size_t>(item.plan.size);
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min<size_t>(size - done, zip_store::kReadBufferBytes);
        if (zipWriteInFileInZip(m_zip, bytes + done, static_cast<unsigned>(piece)) < 0) {
            return FailWrite(zip_store::kWriteFailed);
        }
        done += piece;
    }
    if (zipCloseFileInZip(m_zip) != ZIP_OK) {
        return FailWrite(zip_store::kEntryCloseFailed);
    }
    m_stored.Add(item.plan);
    return true;
}

bool ZipArchive::BeginStreamed(const CZtString& name, platform::FileTime lastWrite, bool zip64) {
    m_begun = nullptr;
    if (m_failed || m_zip == nullptr || m_streaming) {
        return Fail(zip_store::kAddFailed, 0);
    }
    if (m_open != nullptr) {
        Close(*m_open);
    }
    if (!WritePending()) {
        return false;
    }
    m_streamedPlan.name.Assign(name);
    m_streamedPlan.info = zip_fileinfo{};
    m_streamedPlan.info.dosDate = DosTime(lastWrite);
    m_streamedPlan.zip64 = zip64;
    if (OpenZipEntry(m_zip, m_streamedPlan.name, m_streamedPlan.info, zip64) != ZIP_OK) {
        return FailWrite(zip_store::kAddFailed);
    }
    m_streaming = true;
    return true;
}

bool ZipArchive::PutStreamed(const void* bytes, uint32_t count) {
    if (m_failed || !m_streaming) {
        return Fail(zip_store::kWriteFailed, 0);
    }
    if (count > 0 && zipWriteInFileInZip(m_zip, bytes, count) < 0) {
        return FailWrite(zip_store::kWriteFailed);
    }
    return true;
}

bool ZipArchive::EndStreamed() {
    if (m_failed || !m_streaming) {
        return Fail(zip_store::kEntryCloseFailed, 0);
    }
    m_streaming = false;
    if (zipCloseFileInZip(m_zip) != ZIP_OK) {
        return FailWrite(zip_store::kEntryCloseFailed);
    }
    m_stored.Add(m_streamedPlan);
    return true;
}

bool ZipArchive::AddFile(const CZtString& path, const CZtString& name) {
    m_begun = nullptr;
    if (m_failed || m_zip == nullptr || m_streaming) {
        return Fail(zip_store::kAddFailed, 0);
    }
    platform::Status status;
    if (!GetPathStatus(path, 'e', &status)) {
        return Fail(zip_store::kStatusFailed, platform::ErrorNumber());
    }
    EntryPlan plan;
    plan.name.Assign(name);
    plan.info.dosDate = DosTime(status.lastWrite);
    plan.size = static_cast<uint64_t>(status.size);
    // A file that grows past 4 GiB after this choice makes minizip refuse to
    // finish the entry: a failure, never a corrupt archive.
    plan.zip64 = NeedsZip64(plan.size);
    // Only a regular file its owner may read is stored; anything else would
    // be an entry without the file's bytes.
    const bool readable = (status.mode & platform::kModeTypeMask) == platform::kModeRegular &&
                          platform::PathAccess(path.GetWide(), platform::kAccessRead);

    unsigned char* room = nullptr;
    // One byte more than the status said is asked for, to see a file that grew.
    if (readable && !BeginBytes(plan.size + 1, &room)) {
        return false;
    }
    if (room != nullptr) {
        const int fd =
            platform::Open(path.GetWide(), platform::kOpenReadOnly | platform::kOpenBinary,
                           platform::kShareDenyNone, 0);
        size_t got = 0;
        bool readFailed = fd < 0;
        const size_t limit = static_cast<size_t>(plan.size) + 1;
        while (!readFailed && got < limit) {
            const int n = platform::Read(
                fd, room + got,
                static_cast<uint32_t>(std::min<size_t>(limit - got, kLoadReadBytes)));
            if (n <= 0) {
                readFailed = n < 0;
                break;
            }
            got += static_cast<size_t>(n);
        }
        const int error = platform::ErrorNumber();
        if (fd >= 0) {
            platform::Close(fd);
        }
        if (!readFailed && got < limit) {
            return CommitBytes(name, status.lastWrite, got);
        }
        AbandonBytes();
        if (readFailed) {
            // What came before it is stored; its own entry stays open, with
            // the bytes read, for zipClose to finish.
            if (!WritePending()) {
                return false;
            }
            if (OpenZipEntry(m_zip, plan.name, plan.info, plan.zip64) == ZIP_OK && got > 0) {
                zipWriteInFileInZip(m_zip, room, static_cast<unsigned>(got));
            }
            return Fail(fd < 0 ? zip_store::kOpenFailed : zip_store::kReadFailed, error);
        }
        // It grew since its status was read: it may no longer fit, and
        // minizip takes it as it is now.
    }
    if (m_open != nullptr) {
        Close(*m_open);
    }
    if (!WritePending()) {
        return false;
    }
    if (!readable) {
        if (OpenZipEntry(m_zip, plan.name, plan.info, plan.zip64) != ZIP_OK) {
            return FailWrite(zip_store::kAddFailed);
        }
        return Fail(zip_store::kOpenFailed, platform::ErrorNumber());
    }
    if (const char* failure = zip_store::StoreStreamed(
            m_zip, path, plan, static_cast<char*>(m_readBuffer.get()), &m_stored)) {
        return Fail(failure, failure == zip_store::kOpenFailed || failure == zip_store::kReadFailed
                                 ? platform::ErrorNumber()
                                 : m_file.FirstError());
    }
    return true;
}

bool ZipArchive::Finish(bool flush) {
    m_begun = nullptr;
    if (m_zip == nullptr || m_finished) {
        return Fail(zip_store::kCloseFailed, 0);
    }
    if (m_open != nullptr) {
        Close(*m_open);
    }
    const bool written = !m_streaming && WritePending();
    m_pool.reset();  // every job has been waited for: the workers are joined
    m_finished = true;
    const int closed = zipClose(m_zip, nullptr);
    m_zip = nullptr;
    if (!written) {
        return Fail(zip_store::kCloseFailed, m_file.FirstError());
    }
    if (closed != ZIP_OK ||
        !CompleteZipRecords(m_file.Descriptor(), m_stored.count, m_stored.anyZip64)) {
        const int error = m_file.FirstError() != 0 ? m_file.FirstError() : platform::ErrorNumber();
        m_file.Close();
        return Fail(zip_store::kCloseFailed, error);
    }
    // On the disk before anyone moves it over a file it replaces: a power
    // cut must not leave an empty file where the caller's archive was.
    if (flush && !m_file.Commit()) {
        const int error = m_file.FirstError();
        m_file.Close();
        return Fail(zip_store::kFlushFailed, error);
    }
    if (!m_file.Close()) {
        return Fail(zip_store::kCloseFailed, m_file.FirstError());
    }
    return true;
}

}  // namespace tabulon::packaging
