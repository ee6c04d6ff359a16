// Comparators order and match the elements of an LArray. They see elements
// only as untyped addresses with byte sizes, so one array class serves every
// element type.
//
// A comparator given to an array must order consistently with its
// IsEqualItem: sorted arrays search with Compare, unsorted ones with
// IsEqualItem. The standard comparators are stateless and may be shared by
// any number of arrays and threads. Element addresses need no alignment.
#pragma once

#include <cstdint>

class LComparator {
  public:
    constexpr LComparator() = default;
    virtual ~LComparator() = default;

    // Slot 1: negative, 0 or positive. Here: the bytes as unsigned values over
    // the shorter size, the first difference deciding (byte of a - byte of b);
    // a common part that is equal ranks the shorter element first.
    virtual int Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) const;
    // Slot 2: Compare is 0.
    virtual bool IsEqualItem(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) const;
    // Slot 3: an element against a key of another type (a record against its
    // name, say). The standard comparators match no key: always 1.
    virtual int CompareKey(const void* element, uint32_t elementSize, const void* key) const;
    // Slot 4: CompareKey is 0.
    virtual bool IsEqualKey(const void* element, uint32_t elementSize, const void* key) const;
};

// Signed 16-bit elements; the sizes are ignored. Compare gives the difference.
class LInt16Comparator : public LComparator {
  public:
    constexpr LInt16Comparator() = default;
    int Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) const override;
    bool IsEqualItem(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) const override;
};

// Signed 32-bit elements; the sizes are ignored. Compare gives a - b computed
// in 32 bits, so it wraps: 0x7FFFFFFF ranks below -1. Kept that way because
// sorted arrays already laid out by it must keep searching the same way.
class LInt32Comparator : public LComparator {
  public:
    constexpr LInt32Comparator() = default;
    int Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) const override;
    bool IsEqualItem(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) const override;
};

// Signed 64-bit elements; the sizes are ignored. Compare gives 1, 0 or -1 by
// the sign of a - b computed in 64 bits (wrapping). Pointer elements are
// 8 bytes on 64-bit builds, so pointer lists get this one by default.
class LInt64Comparator : public LComparator {
  public:
    constexpr LInt64Comparator() = default;
    int Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) const override;
    bool IsEqualItem(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) const override;
};

// The shared default for arrays built without a comparator: one static
// instance each of LInt16Comparator (size 2), LInt32Comparator (4),
// LInt64Comparator (8) and LComparator (any other size). Never delete it.
LComparator* GetDefaultComparator(uint32_t elementSize);
