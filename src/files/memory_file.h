// A file whose whole content lives in one memory block: what
// CZtFile::WriteFromMemory stores on disk in one write. It exposes the block,
// its size and its CRC-32, the three things a writer needs.
#pragma once

#include <cstdint>
#include <vector>

namespace tabulon::files {

class MemoryFile {
  public:
    MemoryFile() = default;
    MemoryFile(const void* bytes, uint32_t count) { Assign(bytes, count); }
    virtual ~MemoryFile() = default;

    // Replaces the content with `count` bytes (none for null or 0).
    void Assign(const void* bytes, uint32_t count);
    // Adds `count` bytes at the end.
    void Append(const void* bytes, uint32_t count);
    void Clear() { m_block.clear(); }

    // The content block; null when the file is empty.
    const char* GetData() const { return m_block.empty() ? nullptr : m_block.data(); }
    uint32_t GetSize() const { return static_cast<uint32_t>(m_block.size()); }
    // CRC-32 of the content, 0 for an empty file (as CZtFile::GetCrc).
    uint32_t GetCrc() const;

  private:
    std::vector<char> m_block;
};

}  // namespace tabulon::files
