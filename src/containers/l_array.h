// The system's one collection: a contiguous, growable array of fixed-size
// elements copied in and out by value, addressed by 1-based positions.
//
// Positions: 1 is the first element and m_count the last; 0 means none or
// not found. kLast (0x7FFFFFFF) stands for the last element wherever an
// existing element is named, and for the place after it in Insert.
//
// The array never owns what its elements point to: an owner of pointer
// elements deletes the pointees itself before clearing the list. Pointer
// elements are sizeof(void*) bytes, 8 on 64-bit builds (so pointer lists get
// the 64-bit default comparator).
//
// Failures: out-of-range positions make the guarded operations do nothing or
// answer false; the raw element operations (GetItemPointer, CopyItemOut,
// StoreItem, CopyItem, ShiftItems, FillItems, SwapItems, MoveItem) trust their
// caller. Memory exhaustion throws std::bad_alloc from SetCapacity (and so from
// everything that grows the array), or the int 2 when Swap, Move or Sort cannot
// get their one-element scratch buffer; the array is unchanged either way.
//
// Not thread-safe: an array belongs to one thread at a time. m_count and
// m_elementSize are read directly by users; change the array only through its
// operations.
#pragma once

#include <cstdint>

#include "containers/l_comparator.h"

class LArray;

// A position record registered with an array (the state of an iterator): the
// array keeps m_current and m_next valid while elements are inserted and
// removed, or stores one of the markers below in them.
//
// REQUIRES: a record stays alive while it is in an array's chain; take it out
// with UnregisterPosition first (destruction of the array also ends its use).
struct LPosition {
    // m_next: no next element; m_current: past the end.
    static constexpr uint32_t kEnd = 0xFFFFFFFE;
    // m_current: the element it stood on has been removed.
    static constexpr uint32_t kRemoved = 0xFFFFFFFC;
    // Both fields: the array has been destroyed.
    static constexpr uint32_t kDestroyed = 0xFFFFFFFA;

    LPosition* m_link = nullptr;
    LArray* m_array = nullptr;
    uint32_t m_current = kEnd;
    uint32_t m_next = kEnd;
};

class LArray {
  public:
    // The last element, or the place after it when inserting.
    static constexpr uint32_t kLast = 0x7FFFFFFF;

    // A null comparator selects the shared default for the element size (not
    // owned); a given one is owned and deleted with the array.
    LArray(uint32_t elementSize, LComparator* comparator, bool isSorted, bool keepSorted);
    // Copies go through Assign, which keeps this array's comparator.
    LArray(const LArray&) = delete;
    LArray& operator=(const LArray&) = delete;

    // Slot 0: deletes an owned comparator, frees the storage and marks every
    // registered record destroyed.
    virtual ~LArray();

    // Slot 1: the element size; the position is not used.
    virtual uint32_t GetElementSize(uint32_t position) const;
    // Slot 2: copies the element into buffer. When byteCount differs from the
    // element size, the smaller of the two is copied and stored in byteCount.
    // False for position 0 or beyond the count.
    virtual bool GetItem(uint32_t position, void* buffer, uint32_t& byteCount) const;
    // Slot 3: copies the element (element size bytes) into buffer.
    virtual bool GetItem(uint32_t position, void* buffer) const;
    // Slot 4: position of an element equal to the given one, or 0. Bisection
    // while m_isSorted is set, a linear scan otherwise. Size 0: the array's.
    virtual uint32_t Find(const void* element, uint32_t elementSize = 0) const;
    // Slot 5: inserts count copies of one element before position (clamped to
    // 1..m_count + 1; a self-sorting array puts them at their sorted place).
    // Returns the position of the first copy, 0 when count is 0. Size 0: the
    // array's; a larger size is cut to the element size, a smaller one (or a
    // null element) leaves the rest of each new element zero.
    virtual uint32_t Insert(uint32_t count, uint32_t position, const void* element,
                            uint32_t elementSize = 0);
    // Slot 6: 0 when an equal element exists; otherwise appends (or inserts at
    // the sorted place) one copy and returns its position.
    virtual uint32_t AddUnique(const void* element);
    // Slot 7: removes count elements from position, clipped to the end.
    virtual void Remove(uint32_t count, uint32_t position);
    // Slot 8: overwrites count elements from position (clipped to the last)
    // with copies of one element and clears m_isSorted; a self-sorting array
    // removes and re-inserts instead. Position 0 or beyond the count, or count
    // 0: nothing.
    virtual void SetItems(uint32_t count, uint32_t position, const void* element,
                          uint32_t elementSize = 0);
    // Slot 9: exchanges two elements; refused when self-sorting or out of range.
    virtual void Swap(uint32_t a, uint32_t b);
    // Slot 10: takes the element out at from and puts it in at to; refused when
    // self-sorting, out of range or from == to.
    virtual void Move(uint32_t from, uint32_t to);
    // Slot 11: Find, then Remove of one element there.
    virtual void RemoveItem(const void* element, uint32_t elementSize = 0);
    // Slot 12: address of the element in the storage; no range check, valid
    // until the capacity changes.
    virtual void* GetItemPointer(uint32_t position) const;
    // Slot 13: capacity for m_count + extraCount elements.
    virtual void Reserve(uint32_t extraCount);
    // Slot 14: when m_count + count elements do not fit, Reserve(m_count + count).
    virtual void EnsureRoom(uint32_t count);
    // Slot 15: when one more element does not fit, Reserve(m_count + count).
    virtual void EnsureRoomForOne(uint32_t count);
    // Slot 16: Shell sort by the comparator; trusts m_isSorted when it is set.
    virtual void Sort();
    // Slot 17: stores the flag; turning it on sorts at once.
    virtual void SetKeepSorted(bool keepSorted);
    // Slot 18: position of the element matching a key, or 0.
    virtual uint32_t FindKey(const void* key) const;
    // Slot 19: the sorted place for the element; kLast when not sorted.
    virtual uint32_t GetInsertPosition(const void* element, uint32_t elementSize = 0) const;
    // Slot 20: the sorted place for a key; kLast when not sorted.
    virtual uint32_t GetInsertPositionForKey(const void* key) const;
    // Slot 21: becomes a copy of other (element size, count, whole block). This
    // array keeps its comparator and m_keepSorted; the position chain is
    // emptied without touching the records. Assigning an array to itself
    // changes nothing.
    virtual void Assign(const LArray& other);
    // Slot 22: unlinks the record; returns it, or null when it was not linked.
    virtual LPosition* UnregisterPosition(LPosition* record);
    // Slot 23: Remove of all elements.
    virtual void RemoveAllItems();
    // Slot 24: same count and the same used bytes.
    virtual bool IsEqual(const LArray& other) const;
    // Slot 25: a smaller count, or with equal counts lower bytes at the first
    // difference (unsigned). Equal contents: false.
    virtual bool IsLess(const LArray& other) const;
    // Slot 26: copies the element's bytes out. No range check.
    virtual void CopyItemOut(uint32_t position, void* buffer) const;
    // Slot 27: copies byteCount bytes into the element's place. No range check.
    virtual void StoreItem(uint32_t position, const void* source, uint32_t byteCount);
    // Slot 28: storage of exactly byteCount bytes (0 frees it). The first
    // argument has no effect. Throws std::bad_alloc, leaving the array as it was.
    virtual void SetCapacity(uint32_t unused, uint32_t byteCount);
    // Slot 29: changes m_count and m_usedBytes by the deltas and applies the
    // growth policy: one spare element when growing, the same spare room when
    // shrinking. Throws std::bad_alloc when the storage cannot be had or the
    // byte count would not fit 32 bits.
    virtual void AdjustCount(int64_t deltaElements, int64_t deltaBytes);
    // Slot 30: moves the elements first..last by delta positions (overlapping).
    virtual void ShiftItems(uint32_t first, uint32_t last, int64_t deltaElements,
                            int64_t deltaBytes);
    // Slot 31: StoreItem of source at position..position + count - 1; nothing
    // for a null source.
    virtual void FillItems(uint32_t count, uint32_t position, const void* source,
                           uint32_t byteCount);
    // Slot 32: a to scratch, b to a, scratch to b.
    virtual void SwapItems(uint32_t a, uint32_t b, void* scratch);
    // Slot 33: from to scratch, the elements between shifted by one, scratch to to.
    virtual void MoveItem(uint32_t from, uint32_t to, void* scratch);
    // Slot 34: element from copied over element to.
    virtual void CopyItem(uint32_t from, uint32_t to);
    // Slot 35: the element size (same as slot 1).
    virtual uint32_t GetItemSize(uint32_t position) const;
    // Slot 36: bytes of the elements first..last.
    virtual uint32_t GetRangeSize(uint32_t first, uint32_t last) const;

    // Links record into the chain (unlinking it first if it is already there)
    // standing on position: 1..m_count or kLast stand on that element, 0
    // before the first, anything beyond the count past the end.
    void RegisterPosition(LPosition* record, uint32_t position);

    uint32_t m_elementSize;
    uint32_t m_count = 0;
    uint32_t m_usedBytes = 0;
    uint32_t m_capacityBytes = 0;
    unsigned char* m_items = nullptr;
    LPosition* m_positions = nullptr;
    LComparator* m_comparator;
    bool m_ownsComparator;
    bool m_isSorted;
    bool m_keepSorted;

  protected:
    // kLast as the last element; 0 for positions that name no element.
    uint32_t ExistingPosition(uint32_t position) const;
    // A one-element scratch block from the heap; throws the int 2 when none.
    void* TakeScratch() const;
    // The capacity for usedBytes plus spareElements elements, or std::bad_alloc
    // when that does not fit 32 bits.
    uint32_t CapacityFor(uint64_t usedBytes, uint64_t spareElements) const;
    // m_count + deltaElements, or std::bad_alloc when the count or its bytes
    // would not fit 32 bits.
    uint32_t NewCount(int64_t deltaElements) const;

  private:
    void UpdatePositionsAfterInsert(uint32_t position, uint32_t count);
    void UpdatePositionsAfterRemove(uint32_t position, uint32_t count);
};

// An LArray with one more operation.
class LList : public LArray {
  public:
    LList(uint32_t elementSize, LComparator* comparator, bool isSorted, bool keepSorted);

    // Slot 37: SetItems of one copy at position, with the array's element size.
    virtual void SetItem(uint32_t position, const void* element);
};

// An LList that grows by m_growStep spare elements and, when shrinking, keeps
// at most m_growStep spare before cutting back to half of that, so lists built
// by appending reallocate once per m_growStep appends. Emptying it frees the
// storage.
class CVnGrowList : public LList {
  public:
    CVnGrowList(uint32_t elementSize, LComparator* comparator, bool isSorted, bool keepSorted);
    ~CVnGrowList() override;

    // Slot 29: the growth policy above.
    void AdjustCount(int64_t deltaElements, int64_t deltaBytes) override;
    // Slot 38: m_growStep.
    virtual uint16_t GetGrowStep() const;

    uint16_t m_growStep = 10;
};
