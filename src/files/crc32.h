// CRC-32 (reflected polynomial 0xEDB88320, the one zlib computes) and the
// line-end-insensitive text CRC built on it. Both chain across chunks, so a
// file summed chunk by chunk gives the CRC of all its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tabulon::files {

// Extends `crc` (0 for no bytes yet) over `count` bytes.
uint32_t Crc32Update(uint32_t crc, const void* bytes, size_t count);

// CRC-32 of text in which CR LF, a lone LF and a lone CR all count as one CR,
// so a text sums alike whatever its line-end convention. A NUL means the
// content is not text: the sum becomes 0 and stays there.
class TextCrc32 {
  public:
    void Feed(const char* bytes, size_t count);
    bool Stopped() const { return m_state == State::Stopped; }
    uint32_t Value() const { return m_crc; }

  private:
    enum class State { Normal, AfterCr, Stopped };
    uint32_t m_crc = 0;
    State m_state =
        State::Normal;  // carried across chunks: a CR may end one and its LF start the next
};

}  // namespace tabulon::files
