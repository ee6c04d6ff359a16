// The system's string: NUL-terminated UTF-8 text in a CZtBuffer, its length in
// bytes, and a cached UTF-16 form for platform calls.
//
// Text taken as a C string (constructor, Assign, Append, Compare) is stored as
// is when it is well-formed UTF-8 and otherwise decoded as Windows-1252 (when it
// holds a byte only that code page assigns) or ISO-8859-1. The byte-level
// operations (AssignBytes, AppendBytes, AppendChar, Replace) store bytes
// unchanged. Operations that cut text move their cut points to character
// boundaries. Every growth goes through the virtual Reserve, so a derived
// string with its own growth policy governs all of them.
//
// GetText never returns null. GetWide's pointer stays valid until the text
// changes or the string is destroyed. Memory exhaustion throws std::bad_alloc;
// nothing else fails. Not thread-safe, never shared.
#pragma once

#include <cstdint>
#include <memory>

#include "text/zt_buffer.h"

class CZtString : public CZtBuffer {
  public:
    // The bit of m_flags set while m_wide holds the current UTF-16 form.
    static constexpr uint16_t kWideValid = 0x0002;
    // All cache bits; cleared together whenever the text changes.
    static constexpr uint16_t kCacheBits = 0x000F;

    // Empty, without storage; allocates nothing.
    CZtString() = default;
    // Null gives the default string; "" allocates one byte.
    CZtString(const char* text);  // NOLINT: implicit by design, like a C string
    // The decimal text of the value, in storage reserved at 32 bytes.
    explicit CZtString(int value);
    explicit CZtString(unsigned value);
    // Duplicates the other's m_length bytes; the wide cache is not copied.
    CZtString(const CZtString& other);
    // Moves storage and cache like Take; the source is left empty.
    CZtString(CZtString&& other) noexcept;
    CZtString& operator=(const CZtString& other);
    CZtString& operator=(CZtString&& other) noexcept;
    CZtString& operator=(const char* text);
    ~CZtString() override;

    // Slot 1: Reset(1), the string becomes empty.
    void Clear() override;
    // Slot 2: frees storage and wide form; the string is empty.
    void Free() override;
    // Slot 3: m_length.
    unsigned GetLength() const override;

    // m_data, or "" when there is no storage.
    const char* GetText() const;
    // The text as NUL-terminated UTF-16, stopping before the first ill-formed
    // sequence. Fills a cache (hence mutable state behind a const call).
    const char16_t* GetWide() const;

    // Empty text; storage grown to at least n bytes and zero-filled.
    void Reset(unsigned n);
    void Assign(const char* text);
    void Assign(const CZtString& other);
    // Copies exactly n bytes (NULs included). Null or a first byte of 0 empties
    // the text without allocating.
    void AssignBytes(const void* bytes, unsigned n);
    void AssignLatin1(const char* bytes, unsigned n);
    void AssignCp1252(const char* bytes, unsigned n);
    // Converts n UTF-16 units; stops early at an unpaired surrogate or a NUL.
    void AssignWide(const char16_t* units, unsigned n);
    // Moves other's storage, length, flags and wide form here; other is left
    // empty without storage. Taking from itself does nothing.
    void Take(CZtString& other);

    void Append(const char* text);
    void AppendBytes(const char* text);
    void AppendBytes(const char* bytes, int n);
    void AppendChar(char c);

    // 1 for null; otherwise -1, 0 or 1 against the accepted text.
    int Compare(const char* text) const;
    // 0 when equal ignoring case (simple lowercase of uppercase letters).
    int CompareNoCase(const CZtString& other) const;
    bool EndsWith(const CZtString& suffix) const;
    // The comparison primitive. maxBytes -1 compares whole texts; a size of 0
    // stands for strlen + 1 (case-insensitive only). Only the sign is meaningful.
    static int CompareText(const char* a, const char* b, int maxBytes, bool ignoreCase,
                           unsigned sizeA, unsigned sizeB);

    void Trim();
    void TrimRight(const char* set);
    void RemoveAll(const char* what);
    bool CutAtLastBackslash();
    bool TruncateAt(unsigned offset);
    bool TruncateToChars(unsigned n);
    void Replace(unsigned pos, unsigned count, const char* bytes, unsigned n);

    // Bytes [start, start + count) (or to the end), widened to whole characters.
    void MidInto(CZtString& out, unsigned start, unsigned count, bool toEnd) const;
    CZtString Mid(int start, int count) const;
    CZtString Right(int n) const;

    // Formats straight into the storage and sets m_length from what was written.
    friend int Format(CZtString& out, const char* format, ...);

  protected:
    // Drops the cached UTF-16 form; called by everything that changes the text.
    void DropWide() const;
    // A storage request in bytes; one that does not fit 32 bits is memory
    // exhaustion (std::bad_alloc) rather than a wrapped, too-small request.
    static unsigned RoomFor(uint64_t bytes);
    // Makes room for one more conversion step: m_size + 10 through Reserve.
    void GrowOutput();
    // Stores text by the acceptance rule (UTF-8 as is, else decoded).
    void AcceptText(const char* text);
    // Appends k raw bytes; p may point into this string's own storage.
    void AppendRaw(const char* p, unsigned k);

    uint32_t m_length = 0;
    mutable uint16_t m_flags = 0;
    mutable std::unique_ptr<CZtBuffer> m_wide;
};
