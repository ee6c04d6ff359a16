// Construction, element copies, insertion and removal, storage and the
// position chain of LArray. Sorting and searching are in l_array_search.cpp.
#include "containers/l_array.h"

#include <cstring>
#include <new>

#include "containers/heap.h"

namespace {

bool IsMarker(uint32_t value) {
    return value == LPosition::kEnd || value == LPosition::kRemoved ||
           value == LPosition::kDestroyed;
}

// The position after `current`, or the end marker when there is none.
uint32_t NextOrEnd(uint64_t current, uint32_t count) {
    // The sum is formed in 64 bits, so it cannot wrap. With 5 elements, 4 gives 5 and 5 gives
    // kEnd.
    return current + 1 > count ? LPosition::kEnd : static_cast<uint32_t>(current + 1);
}

// A plain cast would cut a count above 32 bits to a small number and reserve too little room.
uint32_t CheckedCount(uint64_t count) {
    if (count > UINT32_MAX) {
        throw std::bad_alloc();
    }
    return static_cast<uint32_t>(count);
}

}  // namespace

// No storage is allocated until the array first grows. Ownership follows the argument, not
// m_comparator, so the shared default is not deleted by the destructor.
LArray::LArray(uint32_t elementSize, LComparator* comparator, bool isSorted, bool keepSorted)
    : m_elementSize(elementSize),
      m_comparator(comparator ? comparator : GetDefaultComparator(elementSize)),
      m_ownsComparator(comparator != nullptr),
      m_isSorted(isSorted),
      m_keepSorted(keepSorted) {}

LArray::~LArray() {
    if (m_ownsComparator) {
        delete m_comparator;
    }
    tabulon::heap::Release(m_items);
    // Records belong to their holders and are only marked here. The loop writes to each linked
    // record, so all of them must still be alive at this point.
    for (LPosition* record = m_positions; record; record = record->m_link) {
        record->m_current = LPosition::kDestroyed;
        record->m_next = LPosition::kDestroyed;
    }
}

uint32_t LArray::GetElementSize(uint32_t) const {
    return m_elementSize;
}

uint32_t LArray::GetItemSize(uint32_t) const {
    return m_elementSize;
}

uint32_t LArray::GetRangeSize(uint32_t first, uint32_t last) const {
    return (last - first + 1) * m_elementSize;
}

// On an empty array kLast becomes 0, so callers need only one test for "no such element".
uint32_t LArray::ExistingPosition(uint32_t position) const {
    if (position == kLast) {
        return m_count;
    }
    return position <= m_count ? position : 0;
}

bool LArray::GetItem(uint32_t position, void* buffer, uint32_t& byteCount) const {
    position = ExistingPosition(position);
    if (position == 0) {
        return false;
    }
    if (byteCount == m_elementSize) {
        CopyItemOut(position, buffer);
    } else {
        // Only n bytes of buffer are written; when the caller's buffer is larger than an element,
        // the rest keeps its old content and byteCount tells how much is valid.
        const uint32_t n = byteCount < m_elementSize ? byteCount : m_elementSize;
        std::memcpy(buffer, GetItemPointer(position), n);
        byteCount = n;
    }
    return true;
}

bool LArray::GetItem(uint32_t position, void* buffer) const {
    position = ExistingPosition(position);
    if (position == 0) {
        return false;
    }
    CopyItemOut(position, buffer);
    return true;
}

uint32_t LArray::Insert(uint32_t count, uint32_t position, const void* element,
                        uint32_t elementSize) {
    if (count == 0) {
        return 0;
    }
    if (elementSize == 0) {
        elementSize = m_elementSize;
    }
    // The caller's position is discarded here, because honouring it could break the order that
    // bisection relies on.
    if (m_keepSorted) {
        position = GetInsertPosition(element, elementSize);
    }
    const uint32_t oldCount = m_count;
    if (position > oldCount) {
        position = oldCount + 1;
    } else if (position < 1) {
        position = 1;
    }
    const int64_t bytes = static_cast<int64_t>(count) * m_elementSize;
    // Growing comes before any element is moved: the shift below needs the extra room, and if this
    // throws, elements and position records are still as they were.
    AdjustCount(count, bytes);
    if (position <= oldCount) {
        ShiftItems(position, oldCount, count, bytes);
    }
    // An insertion at a caller-chosen place drops the sorted flag even if the element happens to
    // fit there, since the order is not checked. Find then scans instead of bisecting.
    m_isSorted = m_keepSorted;
    // A larger source would spill into the neighbours; a shorter (or missing)
    // one must not leave stale heap bytes in the new elements.
    const uint32_t copyBytes = elementSize < m_elementSize ? elementSize : m_elementSize;
    if (!element || copyBytes < m_elementSize) {
        std::memset(GetItemPointer(position), 0, static_cast<size_t>(bytes));
    }
    FillItems(count, position, element, copyBytes);
    UpdatePositionsAfterInsert(position, count);
    return position;
}

uint32_t LArray::AddUnique(const void* element) {
    if (Find(element, 0) != 0) {
        return 0;
    }
    return Insert(1, kLast, element, 0);
}

void LArray::Remove(uint32_t count, uint32_t position) {
    if (count == 0) {
        return;
    }
    position = ExistingPosition(position);
    if (position == 0) {
        return;
    }
    if (static_cast<uint64_t>(position) + count - 1 > m_count) {
        count = m_count - position + 1;
    }
    const int64_t bytes = static_cast<int64_t>(count) * m_elementSize;
    // The tail moves down while m_count is still the old count and before AdjustCount may shrink
    // the block; shrinking first could cut off the elements being moved. Removing 2 of 5 elements
    // at position 2 moves 4..5 to 2..3.
    if (static_cast<uint64_t>(position) + count <= m_count) {
        ShiftItems(position + count, m_count, -static_cast<int64_t>(count), -bytes);
    }
    AdjustCount(-static_cast<int64_t>(count), -bytes);
    UpdatePositionsAfterRemove(position, count);
}

void LArray::SetItems(uint32_t count, uint32_t position, const void* element,
                      uint32_t elementSize) {
    position = ExistingPosition(position);
    if (count == 0 || position == 0) {
        return;
    }
    if (count > m_count - position + 1) {
        count = m_count - position + 1;
    }
    if (elementSize == 0) {
        elementSize = m_elementSize;
    }
    // The new value may belong elsewhere, so Insert looks up the place again and ignores this
    // position.
    if (m_keepSorted) {
        Remove(count, position);
        Insert(count, position, element, elementSize);
        return;
    }
    // Unlike Insert, a source shorter than the element leaves the remaining bytes of each
    // overwritten element unchanged.
    FillItems(count, position, element, elementSize < m_elementSize ? elementSize : m_elementSize);
    m_isSorted = false;
}

void LArray::Swap(uint32_t a, uint32_t b) {
    a = ExistingPosition(a);
    b = ExistingPosition(b);
    if (m_keepSorted || a == 0 || b == 0) {
        return;
    }
    // The scratch block is obtained before anything is changed, and UniqueBlock releases it on
    // every exit. Position records are not adjusted: they go on naming the same positions,
    // whatever element now stands there.
    tabulon::heap::UniqueBlock scratch(TakeScratch());
    SwapItems(a, b, scratch.get());
    m_isSorted = false;
}

void LArray::Move(uint32_t from, uint32_t to) {
    from = ExistingPosition(from);
    to = ExistingPosition(to);
    if (m_keepSorted || from == 0 || to == 0 || from == to) {
        return;
    }
    tabulon::heap::UniqueBlock scratch(TakeScratch());
    MoveItem(from, to, scratch.get());
    m_isSorted = false;
}

// Of several equal elements only the one Find reports is removed.
void LArray::RemoveItem(const void* element, uint32_t elementSize) {
    const uint32_t position = Find(element, elementSize);
    if (position != 0) {
        Remove(1, position);
    }
}

// The product is formed in size_t, not in 32 bits. Position 0 would wrap in the subtraction and
// point far outside the block, so callers must check first.
void* LArray::GetItemPointer(uint32_t position) const {
    return m_items + static_cast<size_t>(position - 1) * m_elementSize;
}

// Sets the capacity exactly, so it can also shrink the block: an extraCount of 0 gives up all
// spare room.
void LArray::Reserve(uint32_t extraCount) {
    SetCapacity(0, CapacityFor(0, static_cast<uint64_t>(m_count) + extraCount));
}

void LArray::EnsureRoom(uint32_t count) {
    if (m_elementSize == 0) {
        return;
    }
    const uint64_t wanted = static_cast<uint64_t>(m_count) + count;
    if (wanted > m_capacityBytes / m_elementSize) {
        // Reserve adds m_count once more, so the block grows well past the immediate need. With 10
        // elements and count 5, wanted is 15 and the new capacity holds 25.
        Reserve(CheckedCount(wanted));
    }
}

void LArray::EnsureRoomForOne(uint32_t count) {
    // Elements of size 0 need no storage, and the division below would fail for them.
    if (m_elementSize == 0) {
        return;
    }
    if (static_cast<uint64_t>(m_count) + 1 > m_capacityBytes / m_elementSize) {
        Reserve(CheckedCount(static_cast<uint64_t>(m_count) + count));
    }
}

void LArray::SetKeepSorted(bool keepSorted) {
    m_keepSorted = keepSorted;
    if (keepSorted) {
        Sort();
    }
}

void LArray::Assign(const LArray& other) {
    if (&other == this) {
        return;
    }
    // The other array's order means something here only if both use the same comparator object, as
    // two arrays with the same shared default do.
    const bool sorted = other.m_isSorted && other.m_comparator == m_comparator;
    tabulon::heap::Release(m_items);
    m_items = nullptr;
    // With capacity and pointer cleared, SetCapacity allocates a fresh block. A stale capacity
    // equal to the requested one would make it return early and leave no storage to copy into.
    m_capacityBytes = 0;
    m_elementSize = other.m_elementSize;
    m_isSorted = sorted;
    m_count = 0;
    m_usedBytes = 0;
    m_positions = nullptr;
    SetCapacity(0, other.m_capacityBytes);
    m_count = other.m_count;
    m_usedBytes = other.m_usedBytes;
    if (m_capacityBytes != 0) {
        std::memcpy(m_items, other.m_items, m_capacityBytes);
    }
    if (m_keepSorted && !sorted) {
        Sort();
    }
}

LPosition* LArray::UnregisterPosition(LPosition* record) {
    // link holds the address of the pointer that leads to the current record, at first m_positions
    // itself, so removing the head needs no special case.
    for (LPosition** link = &m_positions; *link; link = &(*link)->m_link) {
        if (*link == record) {
            *link = record->m_link;
            record->m_link = nullptr;
            return record;
        }
    }
    return nullptr;
}

// The record must not be in another array's chain: only this chain is searched, and overwriting
// m_link would break the other one.
void LArray::RegisterPosition(LPosition* record, uint32_t position) {
    UnregisterPosition(record);
    record->m_array = this;
    record->m_link = m_positions;
    m_positions = record;
    if (position == kLast) {
        position = m_count;
    }
    if (position > m_count) {
        record->m_current = LPosition::kEnd;
        record->m_next = LPosition::kEnd;
    } else {
        // Position 0 stands before the first element, so m_next becomes 1, or kEnd when the array
        // is empty. kLast on an empty array also ends up here as 0.
        record->m_current = position;
        record->m_next = NextOrEnd(position, m_count);
    }
}

void LArray::RemoveAllItems() {
    Remove(m_count, 1);
}

void LArray::CopyItemOut(uint32_t position, void* buffer) const {
    // Four-byte elements (the common case) as one word move.
    if (m_elementSize == 4) {
        std::memcpy(buffer, GetItemPointer(position), 4);
    } else {
        std::memcpy(buffer, GetItemPointer(position), m_elementSize);
    }
}

void LArray::StoreItem(uint32_t position, const void* source, uint32_t byteCount) {
    if (byteCount == 4) {
        std::memcpy(GetItemPointer(position), source, 4);
    } else {
        std::memcpy(GetItemPointer(position), source, byteCount);
    }
}

void LArray::SetCapacity(uint32_t, uint32_t byteCount) {
    if (byteCount == m_capacityBytes) {
        return;
    }
    // Zero is handled apart because realloc with size 0 does not behave the same everywhere.
    // m_count and m_usedBytes are not touched, so the caller must keep them within the new
    // capacity.
    if (byteCount == 0) {
        tabulon::heap::Release(m_items);
        m_items = nullptr;
        m_capacityBytes = 0;
        return;
    }
    void* block = m_items ? tabulon::heap::Reallocate(m_items, byteCount)
                          : tabulon::heap::Allocate(byteCount);
    // A failed realloc leaves the old block valid, and m_items has not been overwritten yet, so
    // the array still owns its elements.
    if (!block) {
        throw std::bad_alloc();
    }
    m_items = static_cast<unsigned char*>(block);
    m_capacityBytes = byteCount;
}

uint32_t LArray::CapacityFor(uint64_t usedBytes, uint64_t spareElements) const {
    // Byte counts are 32-bit: a request beyond that cannot be met, and letting
    // it wrap would hand out less storage than the elements written into it.
    const uint64_t bytes = usedBytes + spareElements * m_elementSize;
    if (bytes > UINT32_MAX) {
        throw std::bad_alloc();
    }
    return static_cast<uint32_t>(bytes);
}

uint32_t LArray::NewCount(int64_t deltaElements) const {
    const int64_t count = static_cast<int64_t>(m_count) + deltaElements;
    if (count < 0 || count > static_cast<int64_t>(UINT32_MAX)) {
        throw std::bad_alloc();
    }
    // Called only for its range check; the result is dropped. It lets AdjustCount multiply count
    // and element size in 32 bits.
    CapacityFor(0, static_cast<uint64_t>(count));
    return static_cast<uint32_t>(count);
}

void LArray::AdjustCount(int64_t deltaElements, int64_t) {
    const uint32_t count = NewCount(deltaElements);
    const uint32_t used = count * m_elementSize;
    if (used > m_capacityBytes) {
        // With 4-byte elements and a full 12-byte block, a fourth element needs 16 bytes and the
        // block becomes 20, so the fifth fits without another reallocation.
        SetCapacity(0, CapacityFor(used, 1));
    } else if (deltaElements < 0) {
        // Shrinking keeps the spare room as it was.
        SetCapacity(0, m_capacityBytes - m_usedBytes + used);
    }
    m_usedBytes = used;
    m_count = count;
}

void LArray::ShiftItems(uint32_t first, uint32_t last, int64_t, int64_t deltaBytes) {
    // An empty range must stop here, because the unsigned range size would wrap for last below
    // first - 1. Room at the destination is the caller's duty.
    if (last < first) {
        return;
    }
    auto* from = static_cast<unsigned char*>(GetItemPointer(first));
    std::memmove(from + deltaBytes, from, GetRangeSize(first, last));
}

void LArray::FillItems(uint32_t count, uint32_t position, const void* source, uint32_t byteCount) {
    if (!source) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        StoreItem(position + i, source, byteCount);
    }
}

void LArray::SwapItems(uint32_t a, uint32_t b, void* scratch) {
    CopyItemOut(a, scratch);
    CopyItem(b, a);
    StoreItem(b, scratch, m_elementSize);
}

// Moving 2 to 4 in A B C D E saves B, shifts C and D down and stores B at 4, giving A C D B E.
// Moving 4 to 2 shifts B and C up instead, giving A D B C E.
void LArray::MoveItem(uint32_t from, uint32_t to, void* scratch) {
    const int64_t size = m_elementSize;
    CopyItemOut(from, scratch);
    if (from < to) {
        ShiftItems(from + 1, to, -1, -size);
    } else {
        ShiftItems(to, from - 1, 1, size);
    }
    StoreItem(to, scratch, m_elementSize);
}

void LArray::CopyItem(uint32_t from, uint32_t to) {
    // Swapping an element with itself arrives here with equal positions, and memcpy must not be
    // given overlapping blocks.
    if (from != to) {
        std::memcpy(GetItemPointer(to), GetItemPointer(from), m_elementSize);
    }
}

void* LArray::TakeScratch() const {
    // At least one byte is requested, since malloc(0) may return null and would be mistaken for
    // exhaustion.
    void* scratch = tabulon::heap::Allocate(m_elementSize ? m_elementSize : 1);
    if (!scratch) {
        throw 2;
    }
    return scratch;
}

// Runs after m_count has been raised. With a record on 3 of 5 elements, inserting 2 at position 3
// moves it to 5 with m_next 6, so it stays on its element.
void LArray::UpdatePositionsAfterInsert(uint32_t position, uint32_t count) {
    for (LPosition* record = m_positions; record; record = record->m_link) {
        if (record->m_current == LPosition::kRemoved) {
            // The element is gone, but m_next still names its successor and moves along with it;
            // elements inserted right in the gap are therefore passed over.
            if (!IsMarker(record->m_next) && position <= record->m_next) {
                record->m_next += count;
            }
        } else if (record->m_current == LPosition::kEnd) {
            record->m_next = LPosition::kEnd;
        } else if (!IsMarker(record->m_current)) {
            if (position <= record->m_current) {
                record->m_current += count;
            }
            record->m_next = NextOrEnd(record->m_current, m_count);
        }
    }
}

void LArray::UpdatePositionsAfterRemove(uint32_t position, uint32_t count) {
    for (LPosition* record = m_positions; record; record = record->m_link) {
        const uint32_t current = record->m_current;
        if (IsMarker(current) || current < position) {
            continue;
        }
        if (current < static_cast<uint64_t>(position) + count) {
            record->m_current = LPosition::kRemoved;
            // m_count is already the reduced count, and the first survivor after the gap has moved
            // down to position. Removing 2..3 of 5 gives a record on 3 the m_next 2, while one on
            // 4 moves to 2 with m_next 3.
            record->m_next = position > m_count ? LPosition::kEnd : position;
        } else {
            record->m_current = current - count;
            record->m_next = NextOrEnd(record->m_current, m_count);
        }
    }
}
