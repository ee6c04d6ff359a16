// A walk over the raw records of a zip archive, independent of minizip: the
// end records, every central header and the local header it points to, with
// their extra fields. For tests that check what readers compare.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tabulon_test {

// The fields that the central and the local header both carry, read the same way so a test can
// compare them one by one. The 32-bit sizes stay as stored: nothing here replaces them with a
// 64-bit value from `extras`.
struct ZipHeader {
    uint16_t versionNeeded = 0;
    uint16_t flag = 0;
    uint32_t crc = 0;
    uint32_t compressed32 = 0;
    uint32_t uncompressed32 = 0;
    std::string name;
    std::map<uint16_t, std::string> extras;  // payload by header id
};

// One entry seen twice. `localOffset` is the central header's 32-bit field, only widened, and is
// where `local` was read from.
struct ZipCentralEntry {
    ZipHeader central;
    ZipHeader local;
    uint64_t localOffset = 0;
};

// The classic and the zip64 end values are kept side by side, so a test can see both. The zip64
// ones stay 0 unless `hasZip64End` is set.
struct ZipRecords {
    uint16_t endEntries = 0;  // the classic end record's total count
    uint32_t endCentralOffset = 0;
    bool hasZip64End = false;
    uint64_t zip64Entries = 0;
    uint64_t zip64CentralOffset = 0;
    std::vector<ZipCentralEntry> entries;
};

// Reads `n` bytes (at most 8) as a little-endian number, from the last byte down: 50 4B 01 02
// gives 0x02014b50. A read past the end throws std::out_of_range from `at`, so a cut-off archive
// can end WalkZip by exception instead of nullopt.
inline uint64_t ZipLe(const std::string& bytes, size_t at, unsigned n) {
    uint64_t value = 0;
    for (unsigned i = n; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

// Each extra field is a 2-byte id, a 2-byte payload length and the payload. The bytes 01 00 02 00
// AA BB give id 1 with payload AA BB and move `at` to 6, which ends the loop. A repeated id keeps
// the last payload, a length beyond the field is clipped by substr, and a tail under 4 bytes is
// ignored.
inline std::map<uint16_t, std::string> ZipExtras(const std::string& field) {
    std::map<uint16_t, std::string> extras;
    for (size_t at = 0; at + 4 <= field.size();) {
        const auto id = static_cast<uint16_t>(ZipLe(field, at, 2));
        const size_t length = ZipLe(field, at + 2, 2);
        extras[id] = field.substr(at + 4, length);
        at += 4 + length;
    }
    return extras;
}

// The records of an archive without a comment held in `bytes`; nullopt when
// a signature is not where the records say.
inline std::optional<ZipRecords> WalkZip(const std::string& bytes) {
    // The end record is 22 bytes when it has no comment, so it must start exactly there. The size
    // test comes first because the subtraction would wrap on shorter input.
    if (bytes.size() < 22 || ZipLe(bytes, bytes.size() - 22, 4) != 0x06054b50) {
        return std::nullopt;
    }
    ZipRecords records;
    const size_t end = bytes.size() - 22;
    records.endEntries = static_cast<uint16_t>(ZipLe(bytes, end + 10, 2));
    records.endCentralOffset = static_cast<uint32_t>(ZipLe(bytes, end + 16, 4));
    uint64_t count = records.endEntries;
    uint64_t central = records.endCentralOffset;
    // The zip64 locator, if present, is the 20 bytes right before the end record. Its offset leads
    // to the zip64 end record, whose count and central offset then steer the walk in place of the
    // classic ones.
    if (end >= 20 && ZipLe(bytes, end - 20, 4) == 0x07064b50) {
        const uint64_t zip64End = ZipLe(bytes, end - 20 + 8, 8);
        if (ZipLe(bytes, zip64End, 4) != 0x06064b50) {
            return std::nullopt;
        }
        records.hasZip64End = true;
        records.zip64Entries = count = ZipLe(bytes, zip64End + 32, 8);
        records.zip64CentralOffset = central = ZipLe(bytes, zip64End + 48, 8);
    }
    size_t at = central;
    for (uint64_t i = 0; i < count; ++i) {
        if (ZipLe(bytes, at, 4) != 0x02014b50) {
            return std::nullopt;
        }
        ZipCentralEntry entry;
        ZipHeader& c = entry.central;
        c.versionNeeded = static_cast<uint16_t>(ZipLe(bytes, at + 6, 2));
        c.flag = static_cast<uint16_t>(ZipLe(bytes, at + 8, 2));
        c.crc = static_cast<uint32_t>(ZipLe(bytes, at + 16, 4));
        c.compressed32 = static_cast<uint32_t>(ZipLe(bytes, at + 20, 4));
        c.uncompressed32 = static_cast<uint32_t>(ZipLe(bytes, at + 24, 4));
        const size_t nameLength = ZipLe(bytes, at + 28, 2);
        const size_t extraLength = ZipLe(bytes, at + 30, 2);
        const size_t commentLength = ZipLe(bytes, at + 32, 2);
        entry.localOffset = ZipLe(bytes, at + 42, 4);
        c.name = bytes.substr(at + 46, nameLength);
        c.extras = ZipExtras(bytes.substr(at + 46 + nameLength, extraLength));
        // The next central header follows 46 fixed bytes and three variable parts: with a 5-byte
        // name and nothing else, `at` moves on by 51. From here on `at` no longer belongs to this
        // entry.
        at += 46 + nameLength + extraLength + commentLength;

        const size_t l = entry.localOffset;
        if (ZipLe(bytes, l, 4) != 0x04034b50) {
            return std::nullopt;
        }
        ZipHeader& local = entry.local;
        local.versionNeeded = static_cast<uint16_t>(ZipLe(bytes, l + 4, 2));
        local.flag = static_cast<uint16_t>(ZipLe(bytes, l + 6, 2));
        local.crc = static_cast<uint32_t>(ZipLe(bytes, l + 14, 4));
        local.compressed32 = static_cast<uint32_t>(ZipLe(bytes, l + 18, 4));
        local.uncompressed32 = static_cast<uint32_t>(ZipLe(bytes, l + 22, 4));
        // The local header has its own name and extra lengths, which may differ from the central
        // ones, so they are read again.
        const size_t localName = ZipLe(bytes, l + 26, 2);
        const size_t localExtra = ZipLe(bytes, l + 28, 2);
        local.name = bytes.substr(l + 30, localName);
        local.extras = ZipExtras(bytes.substr(l + 30 + localName, localExtra));
        records.entries.push_back(std::move(entry));
    }
    return records;
}

}  // namespace tabulon_test
