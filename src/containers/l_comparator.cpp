/*
 * Ranks and matches raw elements for the arrays' sorting and searching, either byte by byte or as
 * signed integers of 2, 4 or 8 bytes. GetDefaultComparator picks one of four shared static objects
 * by element size. The base class derives both equality tests from its comparisons, while the
 * integer classes test values directly and inherit the key methods.
 */
#include "containers/l_comparator.h"

#include <climits>
#include <cstring>

namespace {

// Constant-initialised, so arrays built by other static constructors can
// already use them.
constinit LComparator g_ByteComparator;
constinit LInt16Comparator g_Int16Comparator;
constinit LInt32Comparator g_Int32Comparator;
constinit LInt64Comparator g_Int64Comparator;

// Copying the bytes out avoids the alignment and aliasing rules that a cast pointer would have to
// meet.
template <typename T>
T Load(const void* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

int LComparator::Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) const {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    const uint32_t common = sizeA < sizeB ? sizeA : sizeB;
    for (uint32_t i = 0; i < common; ++i) {
        if (pa[i] != pb[i]) {
            return static_cast<int>(pa[i]) - static_cast<int>(pb[i]);
        }
    }
    // Sizes are 32-bit unsigned: keep the sign right even for huge differences.
    const int64_t diff = static_cast<int64_t>(sizeA) - static_cast<int64_t>(sizeB);
    // Sizes 3000000000 and 0 differ by more than an int holds; a plain cast would turn that
    // negative and reverse the order.
    return diff > INT_MAX ? INT_MAX : diff < INT_MIN ? INT_MIN : static_cast<int>(diff);
}

bool LComparator::IsEqualItem(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) const {
    return Compare(a, b, sizeA, sizeB) == 0;
}

// Since 1 means the element ranks above the key, a bisection keeps moving left: FindKey ends with
// 0 and GetInsertPositionForKey with 1.
int LComparator::CompareKey(const void*, uint32_t, const void*) const {
    return 1;
}

bool LComparator::IsEqualKey(const void* element, uint32_t elementSize, const void* key) const {
    return CompareKey(element, elementSize, key) == 0;
}

int LInt16Comparator::Compare(const void* a, const void* b, uint32_t, uint32_t) const {
    return static_cast<int>(Load<int16_t>(a)) - static_cast<int>(Load<int16_t>(b));
}

bool LInt16Comparator::IsEqualItem(const void* a, const void* b, uint32_t, uint32_t) const {
    return Load<int16_t>(a) == Load<int16_t>(b);
}

int LInt32Comparator::Compare(const void* a, const void* b, uint32_t, uint32_t) const {
    // Unsigned subtraction makes the wrap well defined, where signed overflow would not be.
    const uint32_t diff = Load<uint32_t>(a) - Load<uint32_t>(b);
    return static_cast<int32_t>(diff);
}

bool LInt32Comparator::IsEqualItem(const void* a, const void* b, uint32_t, uint32_t) const {
    return Load<int32_t>(a) == Load<int32_t>(b);
}

int LInt64Comparator::Compare(const void* a, const void* b, uint32_t, uint32_t) const {
    const auto diff = static_cast<int64_t>(Load<uint64_t>(a) - Load<uint64_t>(b));
    // Only the sign is returned: a difference of 0x100000000 cut to 32 bits would read as equal.
    return diff > 0 ? 1 : diff < 0 ? -1 : 0;
}

bool LInt64Comparator::IsEqualItem(const void* a, const void* b, uint32_t, uint32_t) const {
    return Load<int64_t>(a) == Load<int64_t>(b);
}

LComparator* GetDefaultComparator(uint32_t elementSize) {
    switch (elementSize) {
        case 2:
            return &g_Int16Comparator;
        case 4:
            return &g_Int32Comparator;
        case 8:
            return &g_Int64Comparator;
        default:
            return &g_ByteComparator;
    }
}
