/*
 * Computes CRC-32 sums over raw bytes and over text with unified line ends. TextCrc32::Feed sums
 * runs of ordinary bytes through Crc32Update and puts one CR in place of each line end. Its sum
 * and state persist between calls, so chunks must be fed in file order.
 */
#include "files/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace tabulon::files {

uint32_t Crc32Update(uint32_t crc, const void* bytes, size_t count) {
    const auto* p = static_cast<const Bytef*>(bytes);
    // zlib takes 32-bit lengths; feed larger blocks in slices.
    while (count > 0) {
        const uInt n = static_cast<uInt>(std::min<size_t>(count, 0x40000000u));
        crc = static_cast<uint32_t>(crc32(crc, p, n));
        p += n;
        count -= n;
    }
    return crc;
}

void TextCrc32::Feed(const char* bytes, size_t count) {
    static const char kCr = '\r';
    size_t run = 0;  // start of the pending run of ordinary bytes
    for (size_t i = 0; i < count && m_state != State::Stopped; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n' && c != '\0') {
            m_state = State::Normal;
            continue;
        }
        m_crc = Crc32Update(m_crc, bytes + run, i - run);
        run = i + 1;
        if (c == '\0') {
            m_crc = 0;
            m_state = State::Stopped;
        } else if (c == '\r') {
            m_crc = Crc32Update(m_crc, &kCr, 1);
            m_state = State::AfterCr;
        } else {
            // After a CR this LF belongs to a line end already summed: "a", CR, LF, "b" sums as
            // "a", CR, "b".
            if (m_state != State::AfterCr) {
                m_crc = Crc32Update(m_crc, &kCr, 1);
            }
            m_state = State::Normal;
        }
    }
    if (m_state != State::Stopped) {
        m_crc = Crc32Update(m_crc, bytes + run, count - run);
    }
}

}  // namespace tabulon::files
