// Arrays of 32-bit ints written and read through the arrays' own operations.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "containers/l_array.h"

namespace containers_test {

inline void Append(LArray& array, std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
        array.Insert(1, LArray::kLast, &v);
    }
}

inline std::vector<int32_t> Contents(const LArray& array) {
    std::vector<int32_t> out;
    for (uint32_t position = 1; position <= array.m_count; ++position) {
        int32_t v = 0;
        if (array.GetItem(position, &v)) {
            out.push_back(v);
        }
    }
    return out;
}

// Room for this many elements in the array's storage.
inline uint32_t Room(const LArray& array) {
    return array.m_capacityBytes / array.m_elementSize;
}

using Ints = std::vector<int32_t>;

}  // namespace containers_test
