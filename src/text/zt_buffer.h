// A resizable block of bytes on the C heap, the base of every string and the
// scratch storage that file reads and CRC passes use.
//
// Storage grows to exactly what is asked (no rounding); derived classes that
// want slack override Reserve (slot 4). Allocation failure throws
// std::bad_alloc and leaves the buffer unchanged; it is never a result.
// Not thread-safe: one thread at a time.
#pragma once

#include <cstdint>

class CZtBuffer {
  public:
    CZtBuffer() = default;
    // Frees the storage.
    virtual ~CZtBuffer();

    // Owning a raw heap block: copies would double-free, so none are made.
    CZtBuffer(const CZtBuffer&) = delete;
    CZtBuffer& operator=(const CZtBuffer&) = delete;

    // Slot 1: fills all m_size bytes with 0; the size stays.
    virtual void Clear();
    // Slot 2: frees the storage; m_size 0, m_data null.
    virtual void Free();
    // Slot 3: the number of bytes held (m_size here, the text length in strings).
    virtual unsigned GetLength() const;
    // Slot 4: makes sure at least n bytes exist. keep says whether the caller
    // still needs the content (both branches preserve it with heap blocks).
    virtual bool Reserve(unsigned n, bool keep);
    // Slot 5: exactly n bytes; n = 0 frees and answers false. The first
    // min(old, n) bytes survive. Throws std::bad_alloc on failure.
    virtual bool Resize(unsigned n);
    // Slot 6: Resize(n) unless n is already the size; answers whether storage exists.
    virtual bool SetSize(unsigned n);

    // The storage, or null when there is none. Valid until the next resize.
    char* GetData() { return m_data; }
    const char* GetData() const { return m_data; }
    // The number of bytes of storage.
    unsigned GetSize() const { return m_size; }

  protected:
    uint32_t m_size = 0;
    char* m_data = nullptr;
};
