#include "files/memory_file.h"

#include "files/crc32.h"

void CZtMemoryFile::Assign(const void* bytes, uint32_t count) {
    m_block.clear();
    Append(bytes, count);
}

void CZtMemoryFile::Append(const void* bytes, uint32_t count) {
    if (bytes != nullptr && count > 0) {
        const auto* p = static_cast<const char*>(bytes);
        m_block.insert(m_block.end(), p, p + count);
    }
}

uint32_t CZtMemoryFile::GetCrc() const {
    return tabulon::Crc32Update(0, m_block.data(), m_block.size());
}
