#include "packaging/zip_file_functions.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/descriptors.h"
#include "platform/error_texts.h"

namespace {

// Small writes are gathered here: minizip writes each header field with its
// own call (some twenty per entry), which would otherwise be as many system
// calls. Writes this size or larger (minizip's 64 KiB data buffer) go
// straight through once what is gathered has been written.
constexpr uint32_t kGatherBytes = 8192;

// One open archive file, its gathered bytes and the first error met on it.
//
// A write error is sticky: after one failed write every later write fails
// and so does the close. minizip keeps only the result of the last of the
// several small writes that make up some header parts, so a failure of an
// earlier one would otherwise go unnoticed and leave a corrupt archive that
// looks complete. Gathered bytes are written before any seek, position query
// or read, so the file and minizip's idea of it agree at each of those, and
// a failure surfaces no later than the next of them (the next header).
//
// The descriptor's offset is followed here (-1 until known), so that a
// position query, which minizip makes twice per entry, costs no system call.
struct ArchiveStream {
    int fd = -1;
    int64_t offset = -1;
    int error = 0;
    bool writeFailed = false;
    uint32_t gathered = 0;
    char gather[kGatherBytes];
};

ArchiveStream* StreamOf(voidpf stream) {
    return static_cast<ArchiveStream*>(stream);
}

// Remembers the platform's error number when `ok` is false; returns `ok`.
bool Note(ArchiveStream* s, bool ok) {
    if (!ok) {
        s->error = platform::ErrorNumber();
    }
    return ok;
}

// Writes all `size` bytes or marks the stream failed.
bool WriteThrough(ArchiveStream* s, const char* bytes, uLong size) {
    // minizip's counts are uLong; one platform call takes at most 2^31 - 1.
    constexpr uLong kMaxChunk = 1u << 30;
    while (size > 0) {
        const uLong want = size < kMaxChunk ? size : kMaxChunk;
        const int put = platform::Write(s->fd, bytes, static_cast<uint32_t>(want));
        if (!Note(s, put >= 0 && static_cast<uLong>(put) == want)) {
            s->writeFailed = true;
            s->offset = -1;
            return false;
        }
        if (s->offset >= 0) {
            s->offset += static_cast<int64_t>(want);
        }
        bytes += want;
        size -= want;
    }
    return true;
}

bool Flush(ArchiveStream* s) {
    if (s->writeFailed) {
        platform::SetErrorNumber(s->error);
        return false;
    }
    const uint32_t n = s->gathered;
    s->gathered = 0;
    return n == 0 || WriteThrough(s, s->gather, n);
}

uint32_t OpenFlagsFor(int mode) {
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

voidpf OpenArchive(voidpf, const void* path, int mode) {
    auto* s = new (std::nothrow) ArchiveStream;
    if (s == nullptr) {
        platform::SetErrorNumber(ENOMEM);
        return nullptr;
    }
    s->fd = platform::Open(static_cast<const char16_t*>(path), OpenFlagsFor(mode),
                           platform::kShareDenyNone,
                           platform::kPermissionRead | platform::kPermissionWrite);
    if (s->fd < 0) {
        delete s;
        return nullptr;
    }
    if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
        s->offset = 0;  // created empty
    }
    return s;
}

uLong ReadArchive(voidpf, voidpf stream, void* buffer, uLong size) {
    ArchiveStream* s = StreamOf(stream);
    if (!Flush(s)) {
        return 0;
    }
    constexpr uLong kMaxChunk = 1u << 30;
    uLong done = 0;
    while (done < size) {
        const uLong want = size - done < kMaxChunk ? size - done : kMaxChunk;
        const int got =
            platform::Read(s->fd, static_cast<char*>(buffer) + done, static_cast<uint32_t>(want));
        if (!Note(s, got >= 0)) {
            s->offset = -1;
            break;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<uLong>(got);
        if (s->offset >= 0) {
            s->offset += got;
        }
    }
    return done;
}

uLong WriteArchive(voidpf, voidpf stream, const void* buffer, uLong size) {
    ArchiveStream* s = StreamOf(stream);
    const char* bytes = static_cast<const char*>(buffer);
    if (s->writeFailed) {
        platform::SetErrorNumber(s->error);
        return 0;
    }
    if (size <= kGatherBytes - s->gathered) {
        std::memcpy(s->gather + s->gathered, bytes, size);
        s->gathered += static_cast<uint32_t>(size);
        return size;
    }
    if (!Flush(s)) {
        return 0;
    }
    if (size < kGatherBytes) {
        std::memcpy(s->gather, bytes, size);
        s->gathered = static_cast<uint32_t>(size);
        return size;
    }
    return WriteThrough(s, bytes, size) ? size : 0;
}

ZPOS64_T TellArchive(voidpf, voidpf stream) {
    ArchiveStream* s = StreamOf(stream);
    // minizip reads (ZPOS64_T)-1 as failure.
    constexpr auto kFailed = static_cast<ZPOS64_T>(-1);
    if (!Flush(s)) {
        return kFailed;
    }
    if (s->offset < 0) {
        s->offset = platform::Seek64(s->fd, 0, platform::kSeekCurrent);
        if (!Note(s, s->offset >= 0)) {
            s->offset = -1;
            return kFailed;
        }
    }
    return static_cast<ZPOS64_T>(s->offset);
}

long SeekArchive(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    ArchiveStream* s = StreamOf(stream);
    int whence;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            whence = platform::kSeekStart;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            whence = platform::kSeekCurrent;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            whence = platform::kSeekEnd;
            break;
        default:
            return -1;
    }
    if (!Flush(s)) {
        return -1;
    }
    // A backward move relative to the current place arrives as a wrapped
    // unsigned offset; the signed cast restores it.
    const int64_t moved = platform::Seek64(s->fd, static_cast<int64_t>(offset), whence);
    s->offset = moved >= 0 ? moved : -1;
    return Note(s, moved >= 0) ? 0 : -1;
}

int CloseArchive(voidpf, voidpf stream) {
    ArchiveStream* s = StreamOf(stream);
    const bool flushed = Flush(s);
    const bool closed = platform::Close(s->fd);
    delete s;
    return flushed && closed ? 0 : -1;
}

int ArchiveError(voidpf, voidpf stream) {
    return StreamOf(stream)->error;
}

}  // namespace

void FillArchiveFileFunctions(zlib_filefunc64_def* functions) {
    functions->zopen64_file = OpenArchive;
    functions->zread_file = ReadArchive;
    functions->zwrite_file = WriteArchive;
    functions->ztell64_file = TellArchive;
    functions->zseek64_file = SeekArchive;
    functions->zclose_file = CloseArchive;
    functions->zerror_file = ArchiveError;
    functions->opaque = nullptr;
}
