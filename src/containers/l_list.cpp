// LList's one extra operation and CVnGrowList's stepped growth.
#include "containers/l_array.h"

LList::LList(uint32_t elementSize, LComparator* comparator, bool isSorted, bool keepSorted)
    : LArray(elementSize, comparator, isSorted, keepSorted) {}

void LList::SetItem(uint32_t position, const void* element) {
    SetItems(1, position, element, m_elementSize);
}

CVnGrowList::CVnGrowList(uint32_t elementSize, LComparator* comparator, bool isSorted,
                         bool keepSorted)
    : LList(elementSize, comparator, isSorted, keepSorted) {}

CVnGrowList::~CVnGrowList() = default;

void CVnGrowList::AdjustCount(int64_t deltaElements, int64_t) {
    const uint32_t count = NewCount(deltaElements);
    const uint32_t used = count * m_elementSize;
    if (used > m_capacityBytes) {
        SetCapacity(0, CapacityFor(used, m_growStep));
    } else if (deltaElements < 0) {
        if (used == 0) {
            SetCapacity(0, 0);
        } else if (m_capacityBytes - used > static_cast<uint64_t>(m_growStep) * m_elementSize) {
            // Cut back to half a step of spare room rather than a whole one, so
            // a list that shrinks and grows again does not reallocate each time.
            SetCapacity(0, CapacityFor(used, m_growStep / 2));
        }
    }
    m_usedBytes = used;
    m_count = count;
}

uint16_t CVnGrowList::GetGrowStep() const {
    return m_growStep;
}
