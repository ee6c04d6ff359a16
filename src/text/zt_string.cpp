// Construction, whole-text assignment, appending and moving of CZtString.
#include "text/zt_string.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "text/encodings.h"

namespace {

// Where a caller passes bytes of this string's own storage, growth may move
// the block; the offset survives, the pointer does not.
bool PointsInto(const char* p, const char* block, unsigned size) {
    return block != nullptr && p >= block && p < block + size;
}

}  // namespace

CZtString::CZtString(const char* text) {
    if (text != nullptr) {
        AcceptText(text);
    }
}

CZtString::CZtString(int value) {
    // The longest result, "-2147483648", takes 11 bytes plus the terminator, so snprintf never
    // truncates here and its return value is the stored length.
    Reserve(32, false);
    m_length = static_cast<uint32_t>(std::snprintf(m_data, m_size, "%d", value));
}

CZtString::CZtString(unsigned value) {
    Reserve(32, false);
    m_length = static_cast<uint32_t>(std::snprintf(m_data, m_size, "%u", value));
}

CZtString::CZtString(const CZtString& other) : CZtBuffer() {
    // Works on the byte count, so embedded NULs are copied too; a source without storage leaves
    // this string without storage.
    AssignBytes(other.m_data, other.m_length);
}

CZtString::CZtString(CZtString&& other) noexcept {
    Take(other);
}

CZtString& CZtString::operator=(const CZtString& other) {
    if (this != &other) {
        AssignBytes(other.m_data, other.m_length);
    }
    return *this;
}

CZtString& CZtString::operator=(CZtString&& other) noexcept {
    Take(other);
    return *this;
}

CZtString& CZtString::operator=(const char* text) {
    Assign(text);
    return *this;
}

CZtString::~CZtString() = default;  // m_wide goes first, then the base frees the block

void CZtString::Clear() {
    Reset(1);
}

void CZtString::Free() {
    DropWide();
    CZtBuffer::Free();
    m_length = 0;
}

unsigned CZtString::GetLength() const {
    return m_length;
}

const char* CZtString::GetText() const {
    return m_data != nullptr ? m_data : "";
}

void CZtString::DropWide() const {
    m_wide.reset();
    // The bits go together with m_wide, so kWideValid can't outlive the form it vouches for.
    m_flags &= static_cast<uint16_t>(~kCacheBits);
}

unsigned CZtString::RoomFor(uint64_t bytes) {
    // Callers add in 64 bits first: a 0xFFFFFFFF-byte text plus its terminator arrives as
    // 0x100000000 and throws instead of wrapping to 0.
    if (bytes > UINT32_MAX) {
        throw std::bad_alloc();
    }
    return static_cast<unsigned>(bytes);
}

void CZtString::GrowOutput() {
    Reserve(RoomFor(uint64_t(m_size) + 10), true);
}

void CZtString::Reset(unsigned n) {
    DropWide();
    Reserve(n, false);
    m_length = 0;
    // Qualified on purpose: the virtual Clear calls Reset and would recurse. The zero fill also
    // supplies the terminator.
    CZtBuffer::Clear();
}

void CZtString::AcceptText(const char* text) {
    unsigned n = RoomFor(std::strlen(text));
    if (IsValidUtf8(text, n)) {
        DropWide();
        // If text lies in this string's own storage, its n + 1 bytes already fit there, so Reserve
        // leaves the block in place and text stays valid; memmove then copes with the overlap.
        Reserve(RoomFor(uint64_t(n) + 1), false);
        std::memmove(m_data, text, n + 1);
        m_length = n;
    } else if (HasCp1252Bytes(text)) {
        AssignCp1252(text, n);
    } else {
        AssignLatin1(text, n);
    }
}

void CZtString::Assign(const char* text) {
    if (text == nullptr) {
        Reset(1);
        return;
    }
    AcceptText(text);
}

void CZtString::Assign(const CZtString& other) {
    if (other.m_length == 0) {
        Reset(1);
        return;
    }
    // Cuts at the first embedded NUL, unlike operator=, which copies all m_length bytes: "ab",
    // NUL, "c" with length 4 is stored here as "ab" with length 2.
    const void* nul = std::memchr(other.m_data, 0, other.m_length);
    unsigned n = nul != nullptr
                     ? static_cast<unsigned>(static_cast<const char*>(nul) - other.m_data)
                     : other.m_length;
    AssignBytes(other.m_data, n);
}

void CZtString::AssignBytes(const void* bytes, unsigned n) {
    DropWide();
    const auto* src = static_cast<const char*>(bytes);
    // n = 0 is empty as well: its first byte is not ours to read.
    if (src == nullptr || n == 0 || src[0] == 0) {
        m_length = 0;
        CZtBuffer::Clear();
        return;
    }
    unsigned room = RoomFor(uint64_t(n) + 1);
    // The offset is enough even with keep false, because growing reallocates the block and
    // preserves its old bytes.
    if (PointsInto(src, m_data, m_size)) {
        size_t offset = static_cast<size_t>(src - m_data);
        Reserve(room, false);
        src = m_data + offset;
    } else {
        Reserve(room, false);
    }
    std::memmove(m_data, src, n);
    m_length = n;
    m_data[n] = 0;
}

void CZtString::Take(CZtString& other) {
    // Without this check, the Free below would destroy the very text being taken.
    if (&other == this) {
        return;
    }
    DropWide();
    CZtBuffer::Free();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_length = std::exchange(other.m_length, 0);
    // Flags and wide form must travel together, or a set kWideValid would describe the wrong
    // m_wide.
    m_flags = std::exchange(other.m_flags, 0);
    m_wide = std::move(other.m_wide);
}

// Leaves the wide form alone, so callers drop it first. With length 3 and k = 2 it reserves 6
// bytes, writes at offsets 3 and 4 and puts the terminator at 5.
void CZtString::AppendRaw(const char* p, unsigned k) {
    unsigned room = RoomFor(uint64_t(m_length) + k + 1);
    if (PointsInto(p, m_data, m_size)) {
        size_t offset = static_cast<size_t>(p - m_data);
        Reserve(room, true);
        p = m_data + offset;
    } else {
        Reserve(room, true);
    }
    std::memmove(m_data + m_length, p, k);
    m_length += k;
    m_data[m_length] = 0;
}

// Each call judges its text separately, so a multi-byte character split across two calls would be
// decoded as separate ill-formed pieces; AppendBytes keeps such bytes as they are.
void CZtString::Append(const char* text) {
    DropWide();
    if (text == nullptr || text[0] == 0) {
        return;
    }
    unsigned n = RoomFor(std::strlen(text));
    if (IsValidUtf8(text, n)) {
        AppendRaw(text, n);
        return;
    }
    // Only the appended part is decoded; the text already held stays as it is.
    CZtString decoded(text);
    AppendRaw(decoded.GetText(), decoded.m_length);
}

void CZtString::AppendBytes(const char* text) {
    DropWide();
    if (text == nullptr || text[0] == 0) {
        return;
    }
    AppendRaw(text, RoomFor(std::strlen(text)));
}

void CZtString::AppendBytes(const char* bytes, int n) {
    if (n <= 0) {
        return;
    }
    DropWide();
    // Only a leading NUL means nothing to append; later ones are copied and counted in m_length.
    if (bytes == nullptr || bytes[0] == 0) {
        return;
    }
    AppendRaw(bytes, static_cast<unsigned>(n));
}

void CZtString::AppendChar(char c) {
    DropWide();
    // Storing a NUL would raise m_length past the end that C string readers see.
    if (c == 0) {
        return;
    }
    AppendRaw(&c, 1);
}
