#include "packaging/zip_records.h"

#include <cstring>

#include "containers/heap.h"
#include "platform/descriptors.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint16_t kZip64ExtraId = 0x0001;

constexpr unsigned kEndBytes = 22;
constexpr unsigned kLocatorBytes = 20;
constexpr unsigned kZip64EndBytes = 56;
constexpr unsigned kCentralBytes = 46;
constexpr unsigned kLocalBytes = 30;
constexpr uint32_t kMarker32 = 0xFFFFFFFF;
constexpr uint16_t kMarker16 = 0xFFFF;
// "Version made by" and "needed to extract" of Zip64 records, as minizip
// writes them.
constexpr uint16_t kZip64Version = 45;

uint64_t Get(const unsigned char* p, unsigned bytes) {
    uint64_t value = 0;
    for (unsigned i = bytes; i-- > 0;) {
        value = (value << 8) | p[i];
    }
    return value;
}

void Put(unsigned char* p, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The largest extra field a header can hold (its length is 16 bits).
constexpr unsigned kExtraBytes = 0x10000;

// The archive file, read and written at absolute offsets, with one buffer on
// the heap for the extra fields it visits (a host thread may have a small
// stack).
class Archive {
  public:
    explicit Archive(int fd) : m_fd(fd), m_extra(tabulon::heap::Allocate(kExtraBytes)) {}
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool IsUsable() const { return m_fd >= 0 && m_extra != nullptr; }
    unsigned char* Extra() const { return static_cast<unsigned char*>(m_extra.get()); }
    bool Size(uint64_t* size) const {
        const int64_t end = platform::Seek64(m_fd, 0, platform::kSeekEnd);
        *size = static_cast<uint64_t>(end);
        return end >= 0;
    }
    bool ReadAt(uint64_t offset, void* buffer, uint32_t count) const {
        if (platform::Seek64(m_fd, static_cast<int64_t>(offset), platform::kSeekStart) < 0) {
            return false;
        }
        auto* out = static_cast<char*>(buffer);
        while (count > 0) {
            const int got = platform::Read(m_fd, out, count);
            if (got <= 0) {
                return false;
            }
            out += got;
            count -= static_cast<uint32_t>(got);
        }
        return true;
    }
    bool WriteAt(uint64_t offset, const void* buffer, uint32_t count) const {
        return platform::Seek64(m_fd, static_cast<int64_t>(offset), platform::kSeekStart) >= 0 &&
               platform::Write(m_fd, buffer, count) == static_cast<int>(count);
    }

  private:
    int m_fd;
    tabulon::heap::UniqueBlock m_extra;
};

struct EndRecords {
    uint64_t endOffset = 0;  // of the classic end record
    bool hasLocator = false;
    uint64_t entries = 0;
    uint64_t centralSize = 0;
    uint64_t centralOffset = 0;
};

bool ReadEndRecords(const Archive& archive, EndRecords* end) {
    uint64_t size = 0;
    if (!archive.Size(&size) || size < kEndBytes) {
        return false;
    }
    unsigned char record[kEndBytes];
    end->endOffset = size - kEndBytes;
    if (!archive.ReadAt(end->endOffset, record, kEndBytes) || Get(record, 4) != kEndSignature ||
        Get(record + 20, 2) != 0) {
        return false;  // not as minizip ends an archive without a comment
    }
    end->entries = Get(record + 10, 2);
    end->centralSize = Get(record + 12, 4);
    end->centralOffset = Get(record + 16, 4);

    unsigned char locator[kLocatorBytes];
    if (end->endOffset < kLocatorBytes + kZip64EndBytes ||
        !archive.ReadAt(end->endOffset - kLocatorBytes, locator, kLocatorBytes) ||
        Get(locator, 4) != kZip64LocatorSignature) {
        return true;
    }
    end->hasLocator = true;
    unsigned char zip64End[kZip64EndBytes];
    if (!archive.ReadAt(Get(locator + 8, 8), zip64End, kZip64EndBytes) ||
        Get(zip64End, 4) != kZip64EndSignature) {
        return false;
    }
    end->entries = Get(zip64End + 32, 8);
    end->centralSize = Get(zip64End + 40, 8);
    end->centralOffset = Get(zip64End + 48, 8);
    return true;
}

// Replaces the classic end record with the Zip64 end record, its locator and
// a classic record whose fields that cannot hold their values carry markers.
bool WriteZip64End(const Archive& archive, const EndRecords& end, uint64_t entryCount) {
    unsigned char records[kZip64EndBytes + kLocatorBytes + kEndBytes] = {};
    unsigned char* zip64End = records;
    Put(zip64End, kZip64EndSignature, 4);
    Put(zip64End + 4, kZip64EndBytes - 12, 8);  // the size of what follows this field
    Put(zip64End + 12, kZip64Version, 2);
    Put(zip64End + 14, kZip64Version, 2);
    Put(zip64End + 24, entryCount, 8);
    Put(zip64End + 32, entryCount, 8);
    Put(zip64End + 40, end.centralSize, 8);
    Put(zip64End + 48, end.centralOffset, 8);

    unsigned char* locator = records + kZip64EndBytes;
    Put(locator, kZip64LocatorSignature, 4);
    Put(locator + 8, end.endOffset, 8);  // the Zip64 record takes the old record's place
    Put(locator + 16, 1, 4);             // one disk

    unsigned char* classic = locator + kLocatorBytes;
    const uint64_t count = entryCount < kMarker16 ? entryCount : kMarker16;
    Put(classic, kEndSignature, 4);
    Put(classic + 8, count, 2);
    Put(classic + 10, count, 2);
    Put(classic + 12, end.centralSize < kMarker32 ? end.centralSize : kMarker32, 4);
    Put(classic + 16, end.centralOffset < kMarker32 ? end.centralOffset : kMarker32, 4);
    return archive.WriteAt(end.endOffset, records, sizeof records);
}

// The value of a 32-bit field of a central header, taken from its Zip64
// extra field when the header holds the marker. `slot` counts the fields
// stored before this one in the extra field (uncompressed size, compressed
// size, local header offset, each only when its header field is the marker).
bool Zip64Value(const unsigned char* extra, unsigned extraLength, unsigned slot, uint64_t* value) {
    unsigned at = 0;
    while (at + 4 <= extraLength) {
        const unsigned id = static_cast<unsigned>(Get(extra + at, 2));
        const unsigned length = static_cast<unsigned>(Get(extra + at + 2, 2));
        if (at + 4 + length > extraLength) {
            return false;
        }
        if (id == kZip64ExtraId) {
            if (8 * (slot + 1) > length) {
                return false;
            }
            *value = Get(extra + at + 4 + 8 * slot, 8);
            return true;
        }
        at += 4 + length;
    }
    return false;
}

// Writes the true sizes into the local Zip64 extra field of the entry whose
// local header is at `offset`, and the markers into its 32-bit size fields,
// which say that the extra field holds the sizes. An entry without the field
// is left as it is.
bool PatchLocalSizes(const Archive& archive, uint64_t offset, uint64_t uncompressed,
                     uint64_t compressed) {
    unsigned char header[kLocalBytes];
    if (!archive.ReadAt(offset, header, kLocalBytes) || Get(header, 4) != kLocalSignature) {
        return false;
    }
    const unsigned nameLength = static_cast<unsigned>(Get(header + 26, 2));
    const unsigned extraLength = static_cast<unsigned>(Get(header + 28, 2));
    unsigned char* extra = archive.Extra();
    const uint64_t extraOffset = offset + kLocalBytes + nameLength;
    if (!archive.ReadAt(extraOffset, extra, extraLength)) {
        return false;
    }
    for (unsigned at = 0; at + 4 <= extraLength;) {
        const unsigned id = static_cast<unsigned>(Get(extra + at, 2));
        const unsigned length = static_cast<unsigned>(Get(extra + at + 2, 2));
        if (id == kZip64ExtraId && length >= 16) {
            unsigned char sizes[16];
            Put(sizes, uncompressed, 8);
            Put(sizes + 8, compressed, 8);
            unsigned char markers[8];
            Put(markers, kMarker32, 4);
            Put(markers + 4, kMarker32, 4);
            return archive.WriteAt(extraOffset + at + 4, sizes, sizeof sizes) &&
                   archive.WriteAt(offset + 18, markers, sizeof markers);
        }
        at += 4 + length;
    }
    return true;
}

bool PatchLocalHeaders(const Archive& archive, const EndRecords& end) {
    unsigned char header[kCentralBytes];
    unsigned char* extra = archive.Extra();
    uint64_t at = end.centralOffset;
    const uint64_t stop = end.centralOffset + end.centralSize;
    for (uint64_t entry = 0; entry < end.entries; ++entry) {
        if (at + kCentralBytes > stop || !archive.ReadAt(at, header, kCentralBytes) ||
            Get(header, 4) != kCentralSignature) {
            return false;
        }
        const unsigned nameLength = static_cast<unsigned>(Get(header + 28, 2));
        const unsigned extraLength = static_cast<unsigned>(Get(header + 30, 2));
        const unsigned commentLength = static_cast<unsigned>(Get(header + 32, 2));
        uint64_t uncompressed = Get(header + 24, 4);
        uint64_t compressed = Get(header + 20, 4);
        uint64_t local = Get(header + 42, 4);
        if (uncompressed == kMarker32 || compressed == kMarker32 || local == kMarker32) {
            if (!archive.ReadAt(at + kCentralBytes + nameLength, extra, extraLength)) {
                return false;
            }
            unsigned slot = 0;
            if ((uncompressed == kMarker32 &&
                 !Zip64Value(extra, extraLength, slot++, &uncompressed)) ||
                (compressed == kMarker32 && !Zip64Value(extra, extraLength, slot++, &compressed)) ||
                (local == kMarker32 && !Zip64Value(extra, extraLength, slot++, &local))) {
                return false;
            }
        }
        // The central header does not tell which entries were started with
        // Zip64 sizes (minizip marks only those past 4 GiB), so every local
        // header is looked at; this runs only for archives that hold one.
        if (!PatchLocalSizes(archive, local, uncompressed, compressed)) {
            return false;
        }
        at += kCentralBytes + nameLength + extraLength + commentLength;
    }
    return at == stop;
}

}  // namespace

bool CompleteZipRecords(int fd, uint64_t entryCount, bool hasZip64Entries) {
    const bool countFits = entryCount < kMarker16;
    if (countFits && !hasZip64Entries) {
        return true;  // what minizip wrote is complete
    }
    Archive archive(fd);
    EndRecords end;
    if (!archive.IsUsable() || !ReadEndRecords(archive, &end)) {
        return false;
    }
    if (!end.hasLocator && !countFits) {
        if (end.centralOffset + end.centralSize != end.endOffset ||
            !WriteZip64End(archive, end, entryCount)) {
            return false;
        }
        end.entries = entryCount;
    }
    if (end.entries != entryCount) {
        return false;
    }
    return !hasZip64Entries || PatchLocalHeaders(archive, end);
}
