// Sorting, searching and whole-array comparison of LArray.
#include <cstring>

#include "containers/heap.h"
#include "containers/l_array.h"

namespace {

struct Bisection {
    uint32_t found;      // the position that compared equal, or 0
    uint32_t lastMid;    // the last position looked at
    int lastComparison;  // its comparison result
};

// Bisection over positions 1..count; compare(mid) is the comparison of the
// element at mid with what is sought.
template <typename CompareAt>
Bisection Bisect(uint32_t count, CompareAt compare) {
    // 64-bit bounds: mid + 1 and mid - 1 never wrap.
    uint64_t lo = 1;
    uint64_t hi = count;
    uint32_t mid = 0;
    int c = 0;
    while (lo <= hi) {
        // Halves round down: for count 4 and a target above everything, the positions looked at
        // are 2, 3, 4.
        mid = static_cast<uint32_t>((lo + hi) / 2);
        c = compare(mid);
        if (c == 0) {
            return {mid, mid, 0};
        }
        if (c > 0) {
            hi = mid - 1ull;
        } else {
            lo = mid + 1ull;
        }
    }
    // At this point lo is hi + 1, and mid is either lo (c > 0) or lo - 1 (c < 0), which is what
    // lets InsertPositionFrom recover the gap. With count 0 nothing was compared, and mid and c
    // are both 0.
    return {0, mid, c};
}

// Where a sought element goes: before the equal element that the search met,
// else after the last position looked at when that one compared lower.
uint32_t InsertPositionFrom(const Bisection& b) {
    if (b.found != 0) {
        return b.found;
    }
    // In 10, 20, 30 a search for 25 looks at 2, then 3, finds 30 higher and yields 3; a search for
    // 35 ends at 3 with a lower element and yields 4.
    return b.lastComparison < 0 ? b.lastMid + 1 : b.lastMid;
}

}  // namespace

void LArray::Sort() {
    if (m_isSorted) {
        return;
    }
    if (m_count == 1) {
        m_isSorted = true;
        return;
    }
    // Knuth's gaps 1, 4, 13, 40, ...: the largest below count / 9.
    uint32_t gap = 1;
    // For 100 elements the bound is 11, so gap climbs 1, 4, 13 and stops at 13; the passes then
    // use 13, 4 and 1, because the integer division by 3 undoes each step.
    while (gap < m_count / 9) {
        gap = 3 * gap + 1;
    }
    tabulon::heap::UniqueBlock scratch(TakeScratch());
    const uint32_t size = m_elementSize;
    for (; gap > 0; gap /= 3) {
        // The 64-bit i can step past a count of UINT32_MAX and end the loop.
        for (uint64_t i = gap + 1ull; i <= m_count; ++i) {
            // The element is held in scratch because the shifts below overwrite its place.
            CopyItemOut(static_cast<uint32_t>(i), scratch.get());
            // Signed, since k drops to 0 or below at the front: with gap 4 and i 5, k goes 1, -3,
            // and the store lands at -3 + 4 = 1.
            int64_t k = static_cast<int64_t>(i) - gap;
            while (k > 0 &&
                   m_comparator->Compare(scratch.get(), GetItemPointer(static_cast<uint32_t>(k)),
                                         size, size) < 0) {
                CopyItem(static_cast<uint32_t>(k), static_cast<uint32_t>(k + gap));
                k -= gap;
            }
            StoreItem(static_cast<uint32_t>(k + gap), scratch.get(), size);
        }
    }
    m_isSorted = true;
}

uint32_t LArray::Find(const void* element, uint32_t elementSize) const {
    if (m_count == 0) {
        return 0;
    }
    if (elementSize == 0) {
        elementSize = m_elementSize;
    }
    // Among equal elements the bisection returns whichever it meets first (position 2 of three
    // equal ones), while the linear scan below returns the lowest position.
    if (m_isSorted) {
        return Bisect(m_count,
                      [&](uint32_t mid) {
                          return m_comparator->Compare(GetItemPointer(mid), element,
                                                       GetItemSize(mid), elementSize);
                      })
            .found;
    }
    // The sought element goes first here, second in the bisection.
    for (uint32_t position = 1; position <= m_count; ++position) {
        if (m_comparator->IsEqualItem(element, GetItemPointer(position), elementSize,
                                      GetItemSize(position))) {
            return position;
        }
        // Without this exit, a full count would wrap position to 0 and the loop would never end.
        if (position == UINT32_MAX) {
            break;
        }
    }
    return 0;
}

uint32_t LArray::FindKey(const void* key) const {
    if (m_count == 0) {
        return 0;
    }
    if (m_isSorted) {
        return Bisect(m_count,
                      [&](uint32_t mid) {
                          return m_comparator->CompareKey(GetItemPointer(mid), GetItemSize(mid),
                                                          key);
                      })
            .found;
    }
    for (uint32_t position = 1; position <= m_count; ++position) {
        if (m_comparator->IsEqualKey(GetItemPointer(position), GetItemSize(position), key)) {
            return position;
        }
        if (position == UINT32_MAX) {
            break;
        }
    }
    return 0;
}

uint32_t LArray::GetInsertPosition(const void* element, uint32_t elementSize) const {
    if (!m_isSorted) {
        return kLast;
    }
    // Bisecting nothing would give position 0, but positions start at 1.
    if (m_count == 0) {
        return 1;
    }
    if (elementSize == 0) {
        elementSize = m_elementSize;
    }
    return InsertPositionFrom(Bisect(m_count, [&](uint32_t mid) {
        return m_comparator->Compare(GetItemPointer(mid), element, GetItemSize(mid), elementSize);
    }));
}

uint32_t LArray::GetInsertPositionForKey(const void* key) const {
    if (!m_isSorted) {
        return kLast;
    }
    if (m_count == 0) {
        return 1;
    }
    return InsertPositionFrom(Bisect(m_count, [&](uint32_t mid) {
        return m_comparator->CompareKey(GetItemPointer(mid), GetItemSize(mid), key);
    }));
}

// Compares raw bytes without asking the comparator, so pointer elements match by address and
// padding bytes count.
bool LArray::IsEqual(const LArray& other) const {
    if (m_count != other.m_count || m_usedBytes != other.m_usedBytes) {
        return false;
    }
    return m_usedBytes == 0 || std::memcmp(m_items, other.m_items, m_usedBytes) == 0;
}

// The array with fewer elements is less; only equal counts reach the bytes. Those rank as unsigned
// bytes in memory order, not by the comparator, and an equal common part gives false.
bool LArray::IsLess(const LArray& other) const {
    if (m_count != other.m_count) {
        return m_count < other.m_count;
    }
    const uint32_t common = m_usedBytes < other.m_usedBytes ? m_usedBytes : other.m_usedBytes;
    return common != 0 && std::memcmp(m_items, other.m_items, common) < 0;
}
