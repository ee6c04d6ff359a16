// CZtFile: size, positioning and byte-range locks.
#include "files/zt_file.h"

#include <type_traits>

#include "platform/descriptors.h"

namespace {

int32_t SeekBy(int fd, int32_t offset, int origin) {
    return platform::Seek(fd, offset, origin);
}
int64_t SeekBy(int fd, int64_t offset, int origin) {
    return platform::Seek64(fd, offset, origin);
}

// The steps GetSize and GetSize64 share, in the width of Offset, on an open
// descriptor. The position found is put back; one that reads as negative was
// reached past the signed range and is restored relative to the end.
// Returns -1 when the seek to the end fails.
template <typename Offset>
Offset SizeKeepingPosition(int fd, bool restore) {
    using Unsigned = std::make_unsigned_t<Offset>;
    const Offset position = restore ? SeekBy(fd, Offset{0}, platform::kSeekCurrent) : Offset{-1};
    const Offset end = SeekBy(fd, Offset{0}, platform::kSeekEnd);
    if (position != -1) {
        if (position >= 0) {
            SeekBy(fd, position, platform::kSeekStart);
        } else {
            const Unsigned back = static_cast<Unsigned>(position) - static_cast<Unsigned>(end);
            SeekBy(fd, static_cast<Offset>(back), platform::kSeekEnd);
        }
    }
    return end;
}

// Seek and Seek64: a position that reads as negative is reached from the end,
// so the whole unsigned range stays addressable with signed seeks.
template <typename Offset>
bool SeekUnsigned(int fd, std::make_unsigned_t<Offset> position) {
    using Unsigned = std::make_unsigned_t<Offset>;
    const auto signedPosition = static_cast<Offset>(position);
    if (signedPosition >= 0) {
        return SeekBy(fd, signedPosition, platform::kSeekStart) != -1;
    }
    const Offset end = SeekBy(fd, Offset{0}, platform::kSeekEnd);
    const Unsigned back = position - static_cast<Unsigned>(end);
    return SeekBy(fd, static_cast<Offset>(back), platform::kSeekEnd) != -1;
}

}  // namespace

uint32_t CZtFile::GetSize() {
    const bool openedHere = !IsOpen();
    if (openedHere && !OpenRead()) {
        Close();
        return 0;
    }
    int32_t size = SizeKeepingPosition<int32_t>(m_handle, !openedHere);
    if (size == -1) {
        SetErrorFromErrno();
        size = 0;
    }
    if (openedHere) {
        Close();
    }
    return static_cast<uint32_t>(size);
}

uint64_t CZtFile::GetSize64() {
    const bool openedHere = !IsOpen();
    if (openedHere && !OpenRead()) {
        Close();
        return 0;
    }
    int64_t size = SizeKeepingPosition<int64_t>(m_handle, !openedHere);
    if (size == -1) {
        SetErrorFromErrno();
        size = 0;
    }
    if (openedHere) {
        Close();
    }
    return static_cast<uint64_t>(size);
}

bool CZtFile::IsEmpty() {
    return GetSize64() == 0;
}

bool CZtFile::Rewind() {
    if (!IsOpen()) {
        return false;
    }
    m_eof = false;
    platform::Seek(m_handle, 0, platform::kSeekStart);
    return true;
}

bool CZtFile::Seek(uint32_t position) {
    if (!IsOpen()) {
        return false;
    }
    m_eof = false;
    return SeekUnsigned<int32_t>(m_handle, position);
}

bool CZtFile::Seek64(uint64_t position) {
    if (!IsOpen()) {
        return false;
    }
    m_eof = false;
    return SeekUnsigned<int64_t>(m_handle, position);
}

bool CZtFile::SeekFromEnd(int32_t offset) {
    if (!IsOpen()) {
        return false;
    }
    m_eof = false;
    platform::Seek(m_handle, offset, platform::kSeekEnd);
    return true;
}

bool CZtFile::SeekFromEnd64(int64_t offset) {
    if (!IsOpen()) {
        return false;
    }
    m_eof = false;
    platform::Seek64(m_handle, offset, platform::kSeekEnd);
    return true;
}

int32_t CZtFile::Tell() {
    return platform::Seek(m_handle, 0, platform::kSeekCurrent);
}

int64_t CZtFile::Tell64() {
    return platform::Seek64(m_handle, 0, platform::kSeekCurrent);
}

int CZtFile::LockRegion(int32_t offset, int32_t count) {
    if (platform::Seek(m_handle, offset, platform::kSeekStart) == -1) {
        return -1;
    }
    // A refused lock is retried by the platform, once a second, ten times.
    return platform::Lock(m_handle, platform::LockMode::kRetrying, count) ? 0 : -1;
}

int CZtFile::UnlockRegion(int32_t offset, int32_t count) {
    if (platform::Seek(m_handle, offset, platform::kSeekStart) == -1) {
        return -1;
    }
    return platform::Lock(m_handle, platform::LockMode::kUnlock, count) ? 0 : -1;
}
