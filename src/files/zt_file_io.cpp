// CZtFile: reading and writing bytes and strings, whole-file copies.
#include "files/zt_file.h"

#include <cstring>

#include "files/crc32.h"
#include "files/memory_file.h"
#include "platform/descriptors.h"
#include "platform/error_texts.h"

namespace {

// Whole-file passes move data in blocks of this size.
constexpr uint32_t kCopyChunk = 0x8000;

}  // namespace

int CZtFile::Read(CZtBuffer& buffer, uint32_t count) {
    if (!buffer.Reserve(count, false)) {
        SetError("Memory allocation error.");
        return 0;
    }
    return Read(buffer.GetData(), count);
}

int CZtFile::Read(void* memory, uint32_t count) {
    if (!IsOpen()) {
        return 0;
    }
    const int got = platform::Read(m_handle, memory, count);
    if (got == -1) {
        SetErrorFromErrno();
        return 0;
    }
    if (static_cast<uint32_t>(got) != count) {
        m_eof = true;
    }
    return got;
}

int CZtFile::Write(const CZtBuffer& buffer, uint32_t count) {
    return Write(buffer.GetData(), count);
}

int CZtFile::Write(const void* memory, uint32_t count) {
    if (!IsOpen()) {
        return 0;
    }
    const int put = platform::Write(m_handle, memory, count);
    if (put >= 0 && static_cast<uint32_t>(put) == count) {
        return put;
    }
    if (platform::ErrorNumber() != 0) {
        SetErrorFromErrno();
    }
    return put == -1 ? 0 : put;
}

int64_t CZtFile::WriteFromFile(const CZtFile& source, uint64_t offset, uint32_t count) {
    if (!IsOpen() || !source.IsOpen()) {
        return -1;
    }
    const int64_t put =
        platform::CopyFileBytes(source.m_handle, static_cast<int64_t>(offset), m_handle, count);
    if (put < 0 && platform::ErrorNumber() != 0) {
        SetErrorFromErrno();
    }
    return put;
}

int CZtFile::WriteString(const CZtString& text, uint32_t width) {
    return WriteString(text.GetData() != nullptr ? text.GetText() : nullptr, width);
}

int CZtFile::WriteString(const char* text, uint32_t width) {
    if (!IsOpen()) {
        return 0;
    }
    const uint32_t length = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    int count = 0;
    if (text != nullptr) {
        count = platform::Write(m_handle, text, length);
    }
    // A -1 reads as a huge unsigned count: no padding follows a failed write.
    while (static_cast<uint32_t>(count) < width) {
        if (platform::Write(m_handle, " ", 1) != 1) {
            break;
        }
        ++count;
    }
    const uint32_t expected = width != 0 ? width : length;
    if (static_cast<uint32_t>(count) != expected && platform::ErrorNumber() != 0) {
        SetErrorFromErrno();
    }
    return count;
}

bool CZtFile::WriteFromMemory(const tabulon::files::MemoryFile& source, uint32_t* crc) {
    if (!Open(FileWrite)) {
        return false;
    }
    const uint32_t size = source.GetSize();
    if (size == 0) {
        Close();
        return true;
    }
    const int put = Write(source.GetData(), size);
    const bool complete = put >= 0 && static_cast<uint32_t>(put) == size;
    if (complete && crc != nullptr) {
        *crc = source.GetCrc();
    }
    Close();
    return complete;
}

bool CZtFile::CopyFrom(CZtFile& source, uint32_t* crc) {
    if (!source.OpenRead()) {
        return false;
    }
    if (!Open(FileWrite)) {
        source.Close();
        return false;
    }
    if (crc != nullptr) {
        *crc = 0;
    }
    CZtBuffer buffer;
    bool complete = true;
    bool readFailed = false;
    // A read that fails leaves the source's m_eof clear and yields 0 bytes.
    // It is judged by this copy's own reads: an error text the source kept
    // from an earlier failure must not stop the copy before it starts.
    while (!source.m_eof && !readFailed && complete) {
        const int got = source.Read(buffer, kCopyChunk);
        readFailed = got == 0 && !source.m_eof;
        const int put = Write(buffer, static_cast<uint32_t>(got));
        complete = put == got;
        if (crc != nullptr) {
            *crc = tabulon::files::Crc32Update(*crc, buffer.GetData(), static_cast<size_t>(got));
        }
    }
    // A copy cut short by a read error, or whose close reports a failed
    // write, is no copy.
    const bool closed = CloseChecked();
    source.Close();
    return complete && !readFailed && closed;
}
