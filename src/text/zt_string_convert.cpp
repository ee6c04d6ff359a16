// The converting assignments (ISO-8859-1, Windows-1252, UTF-16 into UTF-8)
// and the cached UTF-16 form.
#include <cstring>
#include <memory>

#include "text/encodings.h"
#include "text/zt_string.h"

namespace {

// Bytes free ahead of the last byte of storage, which is kept for the terminator.
unsigned RoomAhead(unsigned size, unsigned pos) {
    return size - 1 - pos;
}

}  // namespace

void CZtString::AssignLatin1(const char* bytes, unsigned n) {
    DropWide();
    if (bytes == nullptr) {
        Reset(1);
        return;
    }
    Reserve(RoomFor(uint64_t(n) + 5), false);
    unsigned pos = 0;
    for (unsigned i = 0; i < n; ++i) {
        char encoded[kMaxLatin1Utf8Bytes];
        unsigned len = Latin1ToUtf8(static_cast<unsigned char>(bytes[i]), encoded);
        for (unsigned k = 0; k < len; ++k) {
            if (RoomAhead(m_size, pos) == 0) {
                GrowOutput();
            }
            m_data[pos++] = encoded[k];
        }
    }
    m_data[pos] = 0;
    m_length = static_cast<uint32_t>(std::strlen(m_data));
}

void CZtString::AssignCp1252(const char* bytes, unsigned n) {
    DropWide();
    if (bytes == nullptr) {
        Reset(1);
        return;
    }
    Reserve(RoomFor(uint64_t(n) + 5), false);
    unsigned pos = 0;
    for (unsigned i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        // Any byte above ASCII is granted four bytes, more than its longest form.
        unsigned needed = b < 0x80 ? 1 : 4;
        if (RoomAhead(m_size, pos) < needed) {
            GrowOutput();
        }
        pos += Cp1252ToUtf8(b, m_data + pos);
    }
    m_data[pos] = 0;
    m_length = static_cast<uint32_t>(std::strlen(m_data));
}

void CZtString::AssignWide(const char16_t* units, unsigned n) {
    DropWide();
    if (units == nullptr) {
        Reset(1);
        return;
    }
    Reserve(RoomFor(2 * uint64_t(n) + 2), false);
    unsigned pos = 0;
    for (unsigned i = 0; i < n;) {
        char32_t cp = 0;
        unsigned used = ReadUtf16(units + i, n - i, &cp);
        if (used == 0) {
            break;  // unpaired surrogate: what came before stays
        }
        if (RoomAhead(m_size, pos) < Utf8EncodedLength(cp)) {
            GrowOutput();
        }
        pos += EncodeUtf8(cp, m_data + pos);
        i += used;
    }
    m_data[pos] = 0;
    m_length = static_cast<uint32_t>(std::strlen(m_data));
}

const char16_t* CZtString::GetWide() const {
    if (m_wide && (m_flags & kWideValid) != 0) {
        return reinterpret_cast<const char16_t*>(m_wide->GetData());
    }
    // One unit per byte at most (a four-byte sequence gives two), plus the terminator.
    unsigned bytes = RoomFor(2 * uint64_t(m_length) + 2);
    if (m_wide) {
        m_flags &= static_cast<uint16_t>(~kCacheBits);
        m_wide->Reserve(bytes, false);
    } else {
        auto wide = std::make_unique<CZtBuffer>();
        wide->Resize(bytes);
        m_wide = std::move(wide);
    }
    auto* out = reinterpret_cast<char16_t*>(m_wide->GetData());
    unsigned room = m_wide->GetSize() / 2;
    // The terminator travels with the text, so a complete conversion ends itself.
    unsigned written = Utf8ToUtf16(GetText(), m_length + 1, out, room);
    out[written < room ? written : room - 1] = 0;
    m_flags |= kWideValid;
    return out;
}
