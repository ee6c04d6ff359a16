#include "text/zt_grow_string.h"

bool CZtGrowString::Reserve(unsigned n, bool keep) {
    if (m_size >= n) {
        return true;
    }
    // A target past 32 bits is exhaustion, not a wrapped small block.
    unsigned target = RoomFor(uint64_t(n) + m_growBy);
    return keep ? Resize(target) : SetSize(target);
}
