/*
 * Adapts minizip's file callbacks to one platform descriptor, gathering small writes in memory.
 * The free functions cast minizip's opaque pointer to the owning ArchiveFile and its stream
 * pointer to the Stream, which does the work. Bytes stay in the gather buffer until it is full, a
 * large block arrives, or a read or a seek outside the buffer needs the descriptor; each of these
 * goes through Flush. The first failure sticks in the Stream and in the owner's error number, so
 * later calls fail alike. After minizip's own close, the owner calls Commit and then Close.
 */
#include "packaging/zip_file_functions.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "containers/heap.h"
#include "platform/descriptors.h"
#include "platform/error_texts.h"

namespace tabulon::packaging {

// The gathered bytes belong at file offset `base` onwards; minizip's position
// is base + cursor. The descriptor's own position is kept at `base`, so that
// writing the gathered bytes needs no seek.
struct ArchiveFile::Stream {
    // The allocation may yield null; OpenStream checks `gather` before the stream is handed to
    // minizip.
    explicit Stream(ArchiveFile* owner)
        : owner(owner),
          block(tabulon::heap::Allocate(kGatherBytes)),
          gather(static_cast<unsigned char*>(block.get())) {}

    ArchiveFile* owner;
    tabulon::heap::UniqueBlock block;
    unsigned char* gather;
    int64_t base = 0;
    uint32_t length = 0;  // gathered bytes
    uint32_t cursor = 0;  // where the next write goes, at most `length`
    bool failed = false;

    int Fd() const { return owner->m_fd; }

    // Remembers the platform's error number; always answers false.
    bool Fail() {
        // Only the first failure is recorded, so a later one cannot hide its cause. EIO stands in
        // when the platform left no number, keeping m_error nonzero.
        if (!failed) {
            failed = true;
            owner->m_error = platform::ErrorNumber() != 0 ? platform::ErrorNumber() : EIO;
        }
        return false;
    }

    bool Refuse() const {
        // Puts the first failure's number back, so a caller that looks at the platform's error
        // after a refused call sees the original cause.
        if (failed) {
            platform::SetErrorNumber(owner->m_error);
        }
        return failed;
    }

    // Writes all `size` bytes at the descriptor's position.
    bool WriteThrough(const unsigned char* bytes, uint64_t size) {
        // One platform call takes at most 2^31 - 1 bytes.
        constexpr uint64_t kMaxChunk = 1u << 30;
        while (size > 0) {
            const auto want = static_cast<uint32_t>(size < kMaxChunk ? size : kMaxChunk);
            const int put = platform::Write(Fd(), bytes, want);
            // A short count is a failure too and is not retried. 2.5 GiB goes out as chunks of 1,
            // 1 and 0.5 GiB, and `base` advances only past chunks written whole.
            if (put < 0 || static_cast<uint32_t>(put) != want) {
                return Fail();
            }
            base += want;
            bytes += want;
            size -= want;
        }
        return true;
    }

    // Writes the gathered bytes and brings the descriptor to minizip's
    // position.
    bool Flush() {
        if (Refuse()) {
            return false;
        }
        // Taken before the counters are cleared, because after a patch the cursor may lie before
        // the end of the gathered bytes. With base 1000, length 500 and cursor 14, all 500 bytes
        // are written, base becomes 1500, and the seek below returns to 1014.
        const int64_t position = base + cursor;
        const uint32_t n = length;
        length = 0;
        cursor = 0;
        if (n > 0 && !WriteThrough(gather, n)) {
            return false;
        }
        if (base != position) {
            if (platform::Seek64(Fd(), position, platform::kSeekStart) != position) {
                return Fail();
            }
            base = position;
        }
        return true;
    }

    bool Write(const unsigned char* bytes, uint64_t size) {
        if (Refuse()) {
            return false;
        }
        // A block that would fill the buffer by itself skips the copy. The gathered bytes must go
        // first: they precede it in the file, and Flush also leaves the descriptor where the block
        // belongs.
        if (size >= kGatherBytes) {
            return Flush() && WriteThrough(bytes, size);
        }
        while (size > 0) {
            if (cursor == kGatherBytes && !Flush()) {
                return false;
            }
            const uint32_t room = kGatherBytes - cursor;
            const auto take = static_cast<uint32_t>(size < room ? size : room);
            std::memcpy(gather + cursor, bytes, take);
            cursor += take;
            // Overwriting earlier bytes must not shorten the buffer: patching 12 bytes at cursor
            // 14 of 300 leaves length at 300.
            length = cursor > length ? cursor : length;
            bytes += take;
            size -= take;
        }
        return true;
    }

    // A move inside the gathered bytes stays in memory: the way minizip goes
    // back to a local header it has just written and returns.
    bool SeekTo(int64_t target) {
        if (Refuse() || target < 0) {
            return false;
        }
        // The end is included, so minizip can return to appending: with base 4096 and length 300,
        // target 4110 sets cursor 14 and target 4396 sets cursor 300.
        if (target >= base && target <= base + length) {
            cursor = static_cast<uint32_t>(target - base);
            return true;
        }
        if (!Flush()) {
            return false;
        }
        if (platform::Seek64(Fd(), target, platform::kSeekStart) != target) {
            return Fail();
        }
        base = target;
        return true;
    }

    bool SeekToEnd(int64_t offset) {
        // The gathered bytes must be in the file first, or its end would be measured without them.
        if (!Flush()) {
            return false;
        }
        const int64_t moved = platform::Seek64(Fd(), offset, platform::kSeekEnd);
        if (moved < 0) {
            return Fail();
        }
        base = moved;
        return true;
    }

    uint64_t Read(unsigned char* buffer, uint64_t size) {
        // Reads come from the descriptor, so gathered bytes are written first and the descriptor
        // is brought to minizip's position.
        if (!Flush()) {
            return 0;
        }
        constexpr uint64_t kMaxChunk = 1u << 30;
        uint64_t done = 0;
        while (done < size) {
            const auto want =
                static_cast<uint32_t>(size - done < kMaxChunk ? size - done : kMaxChunk);
            const int got = platform::Read(Fd(), buffer + done, want);
            if (got < 0) {
                Fail();
                break;
            }
            // End of file is no failure; the caller gets the shorter count.
            if (got == 0) {
                break;
            }
            done += static_cast<uint64_t>(got);
            base += got;
        }
        return done;
    }
};

namespace {

ArchiveFile::Stream* StreamOf(voidpf stream) {
    return static_cast<ArchiveFile::Stream*>(stream);
}

uint32_t OpenFlagsFor(int mode) {
    // Tested first because minizip sets the read and write bits along with create. An existing
    // archive opened for appending also carries both bits, so it passes the read-only test and is
    // opened for both.
    if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
        // APPEND_STATUS_CREATE: an existing file is replaced.
        return platform::kOpenReadWrite | platform::kOpenCreate | platform::kOpenTruncate |
               platform::kOpenBinary;
    }
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        return platform::kOpenReadOnly | platform::kOpenBinary;
    }
    return platform::kOpenReadWrite | platform::kOpenBinary;
}

voidpf OpenArchive(voidpf opaque, const void* path, int mode) {
    auto* file = static_cast<ArchiveFile*>(opaque);
    return file->OpenStream(static_cast<const char16_t*>(path), OpenFlagsFor(mode));
}

uLong ReadArchive(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(StreamOf(stream)->Read(static_cast<unsigned char*>(buffer), size));
}

uLong WriteArchive(voidpf, voidpf stream, const void* buffer, uLong size) {
    // All or nothing: minizip compares the count with what it asked for, so 0 reports the failure.
    return StreamOf(stream)->Write(static_cast<const unsigned char*>(buffer), size) ? size : 0;
}

ZPOS64_T TellArchive(voidpf, voidpf stream) {
    ArchiveFile::Stream* s = StreamOf(stream);
    // minizip reads (ZPOS64_T)-1 as failure.
    return s->Refuse() ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(s->base + s->cursor);
}

long SeekArchive(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    ArchiveFile::Stream* s = StreamOf(stream);
    bool moved;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            moved = s->SeekTo(static_cast<int64_t>(offset));
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            // A backward move arrives as a wrapped unsigned offset; the
            // signed cast restores it.
            moved = s->SeekTo(s->base + s->cursor + static_cast<int64_t>(offset));
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            moved = s->SeekToEnd(static_cast<int64_t>(offset));
            break;
        default:
            moved = false;
    }
    return moved ? 0 : -1;
}

// minizip's close: everything gathered is written, the descriptor stays open
// for the owner's Finish.
int CloseArchive(voidpf, voidpf stream) {
    // The Stream is not freed here; ArchiveFile owns it, and its Commit and Close still use it.
    return StreamOf(stream)->Flush() ? 0 : -1;
}

int ArchiveError(voidpf opaque, voidpf) {
    return static_cast<ArchiveFile*>(opaque)->FirstError();
}

}  // namespace

ArchiveFile::ArchiveFile() = default;

ArchiveFile::~ArchiveFile() {
    if (m_fd >= 0) {
        platform::Close(m_fd);
    }
}

void* ArchiveFile::OpenStream(const char16_t* path, uint32_t flags) {
    // The stream outlives Close, so a second open on the same object is refused even then.
    if (m_stream || m_fd >= 0) {
        platform::SetErrorNumber(EBUSY);
        return nullptr;
    }
    // Allocated before the file is opened, so running out of memory neither creates nor empties a
    // file.
    m_stream.reset(new (std::nothrow) Stream(this));
    if (!m_stream || m_stream->gather == nullptr) {
        m_stream.reset();
        platform::SetErrorNumber(ENOMEM);
        return nullptr;
    }
    m_fd = platform::Open(path, flags, platform::kShareDenyNone,
                          platform::kPermissionRead | platform::kPermissionWrite);
    if (m_fd < 0) {
        m_stream.reset();
        return nullptr;
    }
    return m_stream.get();
}

void ArchiveFile::FillFunctions(zlib_filefunc64_def* functions) {
    functions->zopen64_file = OpenArchive;
    functions->zread_file = ReadArchive;
    functions->zwrite_file = WriteArchive;
    functions->ztell64_file = TellArchive;
    functions->zseek64_file = SeekArchive;
    functions->zclose_file = CloseArchive;
    functions->zerror_file = ArchiveError;
    functions->opaque = this;
}

bool ArchiveFile::Commit() {
    if (m_fd < 0 || (m_stream && !m_stream->Flush())) {
        // A failed flush has already set m_error; EBADF is left for a descriptor that was never
        // opened or is already closed.
        if (m_error == 0) {
            m_error = EBADF;
        }
        return false;
    }
    if (!platform::Commit(m_fd)) {
        if (m_error == 0) {
            m_error = platform::ErrorNumber();
        }
        return false;
    }
    return true;
}

bool ArchiveFile::Close() {
    if (m_fd < 0) {
        if (m_error == 0) {
            m_error = EBADF;
        }
        return false;
    }
    // Flushing needs m_fd, so it comes before the descriptor is given up. A failed flush still
    // lets the close go ahead, and is reported at the end.
    const bool flushed = !m_stream || m_stream->Flush();
    const int fd = m_fd;
    // Cleared before the close, whatever its result, so the destructor cannot close the same
    // number again.
    m_fd = -1;
    if (!platform::Close(fd)) {
        if (m_error == 0) {
            m_error = platform::ErrorNumber();
        }
        return false;
    }
    return flushed;
}

}  // namespace tabulon::packaging
