#include "packaging/zip_entry.h"

#include <zlib.h>

#include <string>

namespace {

// General-purpose bit 11: file name and comment are UTF-8.
constexpr uLong kUtf8NameFlag = 0x0800;

// The values zipOpenNewFileInZip64 passes on for everything it does not
// take itself, so that both ways of starting an entry write the same headers
// apart from the flag: raw deflate at memory level 8, no encryption, and
// "version made by" 0 (MS-DOS), as the version of minizip in use sets it.
constexpr int kDeflateWindowBits = -MAX_WBITS;
constexpr int kDeflateMemoryLevel = 8;
constexpr uLong kVersionMadeBy = 0;

constexpr uint16_t kUnicodePathExtraId = 0x7075;
constexpr unsigned char kUnicodePathVersion = 1;

void AppendLittleEndian(std::string& out, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

// The Unicode Path extra field for `name`, stored in the header as it is.
std::string MakeUnicodePathField(const CZtString& name) {
    const unsigned length = name.GetLength();
    const auto* bytes = reinterpret_cast<const Bytef*>(name.GetText());
    std::string field;
    AppendLittleEndian(field, kUnicodePathExtraId, 2);
    AppendLittleEndian(field, 1 + 4 + length, 2);
    field.push_back(static_cast<char>(kUnicodePathVersion));
    AppendLittleEndian(field, static_cast<uint32_t>(crc32(0, bytes, length)), 4);
    field.append(name.GetText(), length);
    return field;
}

bool IsPlainAscii(const CZtString& text) {
    const char* p = text.GetText();
    for (unsigned i = 0; i < text.GetLength(); ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

void ZipEntryName(const CZtString& rootDir, const CZtString& path, CZtString& name) {
    const char* root = rootDir.GetText();
    const char* full = path.GetText();
    unsigned skip = 0;
    while (skip < rootDir.GetLength() && skip < path.GetLength() && root[skip] == full[skip]) {
        ++skip;
    }
    name.AssignBytes(full + skip, path.GetLength() - skip);
}

int OpenZipEntry(zipFile zip, const CZtString& name, const zip_fileinfo& info, bool zip64,
                 bool raw) {
    if (IsPlainAscii(name)) {
        // zipOpenNewFileInZip64 is this call with raw 0.
        return zipOpenNewFileInZip2_64(zip, name.GetText(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, Z_DEFAULT_COMPRESSION, raw ? 1 : 0,
                                       zip64 ? 1 : 0);
    }
    const std::string field = MakeUnicodePathField(name);
    const auto fieldLength = static_cast<uInt>(field.size());
    return zipOpenNewFileInZip4_64(
        zip, name.GetText(), &info, field.data(), fieldLength, field.data(), fieldLength, nullptr,
        Z_DEFLATED, Z_DEFAULT_COMPRESSION, raw ? 1 : 0, kDeflateWindowBits, kDeflateMemoryLevel,
        Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy, kUtf8NameFlag, zip64 ? 1 : 0);
}
