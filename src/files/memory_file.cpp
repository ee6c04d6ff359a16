/*
 * Keeps a file's content in one growing memory block; Assign empties it and then appends, so a
 * null or zero-length source leaves it empty.
 */
#include "files/memory_file.h"

#include "files/crc32.h"

namespace tabulon::files {

void MemoryFile::Assign(const void* bytes, uint32_t count) {
    m_block.clear();
    Append(bytes, count);
}

void MemoryFile::Append(const void* bytes, uint32_t count) {
    if (bytes != nullptr && count > 0) {
        const auto* p = static_cast<const char*>(bytes);
        m_block.insert(m_block.end(), p, p + count);
    }
}

uint32_t MemoryFile::GetCrc() const {
    return Crc32Update(0, m_block.data(), m_block.size());
}

}  // namespace tabulon::files
